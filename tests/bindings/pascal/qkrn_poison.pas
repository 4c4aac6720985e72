{ Names that Delphi 7 and 2007 lack, made unusable: a copy of the unit qkrn
  that uses this unit after Windows compiles in its QKRN_ANSI_STRINGS
  branch only if that branch names none of them (each name here hides the
  one of the system unit, and a use of it does not compile). }
unit qkrn_poison;

{$MODE DELPHI}

interface

type
  QkrnPoisoned = (QkrnNotInDelphi7);
  UnicodeString = QkrnPoisoned;
  RawByteString = QkrnPoisoned;
  UTF8String = QkrnPoisoned;
  TEncoding = QkrnPoisoned;
  PUnicodeChar = QkrnPoisoned;

procedure SetCodePage(Poisoned: QkrnPoisoned);
procedure StringCodePage(Poisoned: QkrnPoisoned);
procedure UTF8Encode(Poisoned: QkrnPoisoned);
procedure UTF8Decode(Poisoned: QkrnPoisoned);
procedure UTF8ToString(Poisoned: QkrnPoisoned);
procedure UTF8ToAnsi(Poisoned: QkrnPoisoned);
procedure AnsiToUtf8(Poisoned: QkrnPoisoned);

implementation

procedure SetCodePage(Poisoned: QkrnPoisoned);
begin
end;

procedure StringCodePage(Poisoned: QkrnPoisoned);
begin
end;

procedure UTF8Encode(Poisoned: QkrnPoisoned);
begin
end;

procedure UTF8Decode(Poisoned: QkrnPoisoned);
begin
end;

procedure UTF8ToString(Poisoned: QkrnPoisoned);
begin
end;

procedure UTF8ToAnsi(Poisoned: QkrnPoisoned);
begin
end;

procedure AnsiToUtf8(Poisoned: QkrnPoisoned);
begin
end;

end.
