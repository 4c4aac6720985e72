{ A Pascal caller of qkRN.dll through bindings/pascal/qkrn.pas, run by
  tests/bindings/pascal_caller_test.cpp under Wine beside the library and
  with that test's stand-in helper windows up.

  First the unit's GBK helpers on their own (with poison bytes past each
  field), then all twenty exports in one session: every record filled with
  a pattern (byte i of the record of helper code C is (7 * i + C) mod 256)
  and its named fields put over it, so the host side can compare what
  arrives with the C header's layout; then the fields that came back from
  the queries and the member list, Chinese texts included.

  Built twice: as it is, with the unit's string types of Delphi 2009 and
  later, and with -dQKRN_ANSI_STRINGS, the unit's branch for Delphi 7 and
  2007 (WideString texts, AnsiString bytes), where it also passes texts as
  a Delphi 7 program holds them: AnsiStrings of the system's code page.

  One line per call ("Name: result N") and per check ("check What: ok" or
  "... FAIL, got ..."), ASCII only; the exit code is the number of failed
  checks. }
program qkrn_caller;

{$MODE DELPHI}
{$CODEPAGE UTF8}

uses
  qkrn;

const
  Poison = $BD;

var
  Failures: Integer = 0;

function Hex(const B: QkrnBytes): string;
const
  Digits: array[0..15] of Char = '0123456789ABCDEF';
var
  I: Integer;
begin
  Result := '';
  for I := 1 to Length(B) do
    Result := Result + Digits[Ord(B[I]) shr 4] + Digits[Ord(B[I]) and 15];
end;

function HexOf(const Field; Size: Integer): string;
var
  B: QkrnBytes;
begin
  SetLength(B, Size);
  if Size > 0 then
    Move(Field, Pointer(B)^, Size);
  Result := Hex(B);
end;

procedure Check(const What: string; Ok: Boolean; const Got: string);
begin
  if Ok then
    WriteLn('check ', What, ': ok')
  else
  begin
    WriteLn('check ', What, ': FAIL, got ', Got);
    Inc(Failures);
  end;
end;

{ A text field: as a string, and its bytes up to the NUL as GBK hex; read
  through the forms that take a size and those that take the field. }
procedure CheckText(const What: string; const Field: array of AnsiChar; const Want: QkrnText;
  const WantHex: string);
var
  GotHex: string;
begin
  GotHex := Hex(QkrnGetBytes(Field));
  Check(What, (QkrnGetText(Field) = Want) and (GotHex = WantHex) and
    (QkrnGetText(Field[0], System.Length(Field)) = Want) and
    (Hex(QkrnGetBytes(Field[0], System.Length(Field))) = WantHex), GotHex);
end;

{ The same for a field of given size in a byte buffer. }
procedure CheckTextAt(const What: string; const Field; Size: Integer; const Want: QkrnText;
  const WantHex: string);
var
  GotHex: string;
begin
  GotHex := Hex(QkrnGetBytes(Field, Size));
  Check(What, (QkrnGetText(Field, Size) = Want) and (GotHex = WantHex), GotHex);
end;

procedure CheckInt(const What: string; Got, Want: LongInt);
var
  S: string;
begin
  Str(Got, S);
  Check(What, Got = Want, S);
end;

{ A call status, for a failed check. }
function StatusText(const S: QkrnCallStatus): string;
var
  A, B, C: string;
begin
  Str(S.result, A);
  Str(S.helperCode, B);
  Str(S.window, C);
  Result := QkrnOutcomeName(S.outcome) + ' result ' + A + ' code ' + B + ' window ' + C + ' ' +
    string(QkrnGetBytes(S.exportName));
end;

procedure Show(const Name: string; R: LongInt);
begin
  WriteLn(Name, ': result ', R);
end;

{ The pattern's bytes From .. From + Count - 1 of the record of Code, as hex. }
function PatternHex(Code, From, Count: Integer): string;
var
  B: QkrnBytes;
  I: Integer;
begin
  SetLength(B, Count);
  for I := 0 to Count - 1 do
    B[I + 1] := AnsiChar(Byte(7 * (From + I) + Code));
  Result := Hex(B);
end;

procedure Fill(var Rec; Size, Code: Integer);
var
  P: PByte;
  I: Integer;
begin
  P := PByte(@Rec);
  for I := 0 to Size - 1 do
    P[I] := Byte(7 * I + Code);
end;

{ ---- the GBK helpers alone }

procedure HelperChecks;
var
  Buf: array[0..35] of Byte;   { a field of 31 bytes, then poison }
  Bytes: QkrnBytes;
  I: Integer;
  PoisonKept: Boolean;

  procedure Reset;
  begin
    FillChar(Buf, SizeOf(Buf), Poison);
  end;

  function Past(From: Integer): Boolean;
  var
    J: Integer;
  begin
    Result := True;
    for J := From to High(Buf) do
      if Buf[J] <> Poison then
        Result := False;
  end;

begin
  { A Chinese text: its GBK bytes, zeros to the field's end, nothing past it. }
  Reset;
  Check('put text', QkrnPutText(Buf, 31, '张三'), 'False');
  Check('put text bytes', (HexOf(Buf, 31) = 'D5C5C8FD' + StringOfChar('0', 54)) and Past(31),
    HexOf(Buf, SizeOf(Buf)));
  CheckTextAt('get text', Buf, 31, '张三', 'D5C5C8FD');

  { A full field takes no NUL; reading it stops at the field's end. }
  Reset;
  Check('put full', QkrnPutText(Buf, 31, QkrnText(StringOfChar('9', 31))), 'False');
  Check('put full bytes', (HexOf(Buf, 31) = Hex(StringOfChar('9', 31))) and Past(31),
    HexOf(Buf, SizeOf(Buf)));
  CheckTextAt('get full', Buf, 31, QkrnText(StringOfChar('9', 31)), Hex(StringOfChar('9', 31)));

  { Too long: 32 bytes, or 31 where a NUL must follow, or a two-byte
    character that would be cut; the field stays as it was. }
  Reset;
  PoisonKept := not QkrnPutText(Buf, 31, QkrnText(StringOfChar('1', 32))) and Past(0);
  PoisonKept := PoisonKept and not QkrnPutText(Buf, 31, QkrnText(StringOfChar('1', 31)), True) and Past(0);
  PoisonKept := PoisonKept and not QkrnPutText(Buf, 2, 'a张') and Past(0);
  Check('too long refused', PoisonKept, HexOf(Buf, SizeOf(Buf)));
  Check('fits with NUL', QkrnPutText(Buf, 31, QkrnText(StringOfChar('1', 30)), True) and (Buf[30] = 0) and
    Past(31), HexOf(Buf, SizeOf(Buf)));

  { A character GBK lacks is refused, not turned into a question mark. }
  Reset;
  Check('no GBK form refused', not QkrnPutText(Buf, 31, 'a' + WideChar($D83D) + WideChar($DE00))
    and not QkrnToGbk('x' + WideChar($0E01), Bytes) and (Bytes = '') and Past(0),
    HexOf(Buf, SizeOf(Buf)));

  { An empty text clears the field. }
  Check('empty text', QkrnPutText(Buf, 31, '') and (HexOf(Buf, 31) = StringOfChar('0', 62)) and
    Past(31), HexOf(Buf, SizeOf(Buf)));

  { Bytes as they are, and the conversions. }
  Check('to GBK', QkrnToGbk('欢迎光临', Bytes) and (Hex(Bytes) = 'BBB6D3ADB9E2C1D9'), Hex(Bytes));
  Check('from GBK', QkrnFromGbk(#$BD#$F0#$BF#$A8) = '金卡', '');
  Reset;
  Check('put bytes', QkrnPutBytes(Buf, 4, #$BD#$F0#$BF#$A8) and (HexOf(Buf, 4) = 'BDF0BFA8') and
    Past(4), HexOf(Buf, SizeOf(Buf)));
  for I := 0 to High(Buf) do
    Buf[I] := Ord('x');
  CheckInt('get bytes stops at the field', Length(QkrnGetBytes(Buf, 5)), 5);
end;

{ ---- the forms that take the field itself: its size is the field's }

procedure FieldFormChecks;
var
  Police: QkrnPoliceCenterRecord;
  Text: QkrnTextQueryBuffer;
  Act: QkrnActivationRecord;

  function Untouched(const Rec; From, Count: Integer): Boolean;
  var
    P: PAnsiChar;
    J: Integer;
  begin
    P := PAnsiChar(@Rec);
    Result := True;
    for J := From to From + Count - 1 do
      if Byte(P[J]) <> Poison then
        Result := False;
  end;

begin
  { IP is 32 bytes: a text of 32 fills it and nothing of Port; 33 is
    refused; with a NUL needed, 31 is the most. }
  FillChar(Police, SizeOf(Police), Poison);
  Check('field put full', QkrnPutText(Police.IP, QkrnText(StringOfChar('7', 32))) and
    (HexOf(Police.IP, 32) = Hex(StringOfChar('7', 32))) and Untouched(Police, 32, 22),
    HexOf(Police, SizeOf(Police)));
  FillChar(Police, SizeOf(Police), Poison);
  Check('field too long refused', not QkrnPutText(Police.IP, QkrnText(StringOfChar('7', 33))) and
    not QkrnPutText(Police.IP, QkrnText(StringOfChar('7', 32)), True) and
    not QkrnPutBytes(Police.AreaCode, QkrnBytes(StringOfChar('1', 9)), True) and
    Untouched(Police, 0, SizeOf(Police)), HexOf(Police, SizeOf(Police)));
  Check('field with NUL', QkrnPutText(Police.AreaCode, '33010000', True) and
    (Police.AreaCode[8] = #0) and Untouched(Police, 0, 44) and Untouched(Police, 53, 1),
    HexOf(Police, SizeOf(Police)));
  CheckText('field read', Police.AreaCode, '33010000', Hex('33010000'));
  { A field that is full is read to its end only. }
  FillChar(Police.Port, SizeOf(Police.Port), Ord('9'));
  CheckInt('full field read to its end', Length(QkrnGetText(Police.Port)), 12);

  { A byte field (the request of qkhcbGetSomeStr) takes texts too. }
  FillChar(Text, SizeOf(Text), Poison);
  Check('byte field put', QkrnPutText(Text.request, '会员余额') and
    (HexOf(Text.request, 9) = 'BBE1D4B1D3E0B6EE00') and Untouched(Text, 512, 260),
    HexOf(Text.request, 12));
  Check('byte field get', (QkrnGetText(Text.request) = '会员余额') and
    (Hex(QkrnGetBytes(Text.request)) = 'BBE1D4B1D3E0B6EE'), Hex(QkrnGetBytes(Text.request)));
  Check('byte field bytes', QkrnPutBytes(Text.request, #$BD#$F0) and
    (HexOf(Text.request, 3) = 'BDF000'), HexOf(Text.request, 3));

  { The activation items by number. }
  FillChar(Act, SizeOf(Act), 0);
  QkrnPutText(Act.sCardID, '8001234');
  QkrnPutText(Act.item2, '张三');
  Act.item4 := 12;
  Act.item5 := -1;
  QkrnPutText(Act.sIDCard, '330102199001011234');
  QkrnPutText(Act.item14, 'd14');
  Act.item15 := 15;
  QkrnPutText(Act.slots[0], '卡A');
  QkrnPutText(Act.slots[9], '卡J');
  Check('items by number', (QkrnActivationItem(Act, 1) = '8001234') and
    (QkrnActivationItem(Act, 2) = '张三') and (QkrnActivationItem(Act, 4) = '12') and
    (QkrnActivationItem(Act, 5) = '-1') and (QkrnActivationItem(Act, 6) = '330102199001011234') and
    (QkrnActivationItem(Act, 7) = '0') and (QkrnActivationItem(Act, 14) = 'd14') and
    (QkrnActivationItem(Act, 15) = '15') and (QkrnActivationItem(Act, 16) = '卡A') and
    (QkrnActivationItem(Act, 25) = '卡J') and (QkrnActivationItem(Act, 17) = ''), '');
  Check('items out of range', (QkrnActivationItem(Act, 0) = '') and
    (QkrnActivationItem(Act, 26) = '') and (QkrnActivationItem(Act, -1) = ''), '');
end;

{$IFDEF QKRN_ANSI_STRINGS}
{ ---- as a Delphi 7 program holds its texts: AnsiStrings of the system's
  code page (936 here), which become the WideStrings the helpers take and
  come back from them as the same bytes. (Delphi converts them without
  being asked; Free Pascal warns, so the conversions are written out.) }
procedure AnsiChecks;
var
  Field: array[0..30] of AnsiChar;
  A: AnsiString;
  W: WideString;
  B: QkrnBytes;
begin
  SetLength(A, 4);
  A[1] := #$D5;
  A[2] := #$C5;
  A[3] := #$C8;
  A[4] := #$FD;  { 张三 in GBK }
  FillChar(Field, SizeOf(Field), Poison);
  Check('ansi put', QkrnPutText(Field, WideString(A)) and (HexOf(Field, 5) = 'D5C5C8FD00'),
    HexOf(Field, 5));
  A := AnsiString(QkrnGetText(Field));
  Check('ansi get', Hex(A) = 'D5C5C8FD', Hex(A));
  W := QkrnGetText(Field);
  Check('ansi get wide', W = '张三', '');
  Check('ansi bytes', QkrnToGbk(W, B) and (Hex(B) = 'D5C5C8FD') and (QkrnFromGbk(B) = W), Hex(B));
end;
{$ENDIF}

{ ---- the twenty exports }

procedure Session;
var
  Reg: QkrnRegisterRecord;
  Card: QkrnCardRecord;
  AppUp: QkrnAppUpRecord;
  AioSecond: QkrnAioSecondRecord;
  Scan: QkrnScanServerRecord;
  Police: QkrnPoliceCenterRecord;
  Nonlicet: QkrnNonlicetUserRecord;
  Control: QkrnControlRecord;
  Add: QkrnAddMemberRecord;
  Online: QkrnOnlineRecord;
  Some: QkrnSomeThingRecord;
  Second: QkrnBrushSecondRecord;
  Charge: QkrnChargeRecord;
  Act: QkrnActivationRecord;
  Text: QkrnTextQueryBuffer;
  Attr: QkrnAttrBuffer;
  Members: array[0..63] of Byte;
  Len: LongInt;
  R, I: Integer;
  Zero, Ok: Boolean;
  Status: QkrnCallStatus;
begin
  { No call on this thread yet; a wrong size is refused. }
  FillChar(Status, SizeOf(Status), $55);
  Check('status before a call', not QkrnLastCallStatus(Status) and (Status.size = 52) and
    (Status.outcome = 0) and (Status.exportName[0] = #0), '');
  Status.size := 51;
  CheckInt('status of a wrong size', GetLastCallStatus(@Status), -1);
  CheckInt('status without a record', GetLastCallStatus(nil), -1);

  Fill(Reg, SizeOf(Reg), 2539);
  Show('RegisterToQK', RegisterToQK(@Reg));

  Fill(Card, SizeOf(Card), 2540);
  QkrnPutText(Card.scard, SizeOf(Card.scard), '8001234');
  Show('BrushCardInfoToQK', BrushCardInfoToQK(@Card));
  Fill(Nonlicet, SizeOf(Nonlicet), 2541);
  Show('NonlicetUserInfoToQK', NonlicetUserInfoToQK(@Nonlicet));
  Fill(Control, SizeOf(Control), 2542);
  Show('SMControl', SMControl(@Control));
  Fill(Add, SizeOf(Add), 2543);
  Show('AddMember', AddMember(@Add));
  Fill(Card, SizeOf(Card), 2544);
  QkrnPutText(Card.scard, '8001235');
  Show('ActivationCard', ActivationCard(@Card));
  Fill(Online, SizeOf(Online), 2546);
  Show('GetOnline', GetOnline(@Online));
  Fill(Some, SizeOf(Some), 2547);
  Show('GetSomeThing', GetSomeThing(@Some));
  Fill(Second, SizeOf(Second), 2548);
  Show('BrushSecond', BrushSecond(@Second));
  Fill(Charge, SizeOf(Charge), 2550);
  Show('qkhcbAddCharge', qkhcbAddCharge(@Charge));
  Fill(AppUp, SizeOf(AppUp), 2553);
  QkrnPutText(AppUp.scard, '8001236');
  Show('AppUpMachine', AppUpMachine(@AppUp));
  Fill(Card, SizeOf(Card), 2554);
  QkrnPutText(Card.scard, '8001237');
  Show('AppDownMachine', AppDownMachine(@Card));
  Fill(Scan, SizeOf(Scan), 2555);
  QkrnPutText(Scan.ServerIP, '192.168.1.9');
  Scan.IsOpen := 1;
  Show('SetScanServerIP', SetScanServerIP(@Scan));
  Fill(Card, SizeOf(Card), 2569);
  QkrnPutText(Card.scard, SizeOf(Card.scard), '8001238');
  Show('AIOBrushCard', AIOBrushCard(@Card));
  Fill(AioSecond, SizeOf(AioSecond), 2570);
  QkrnPutText(AioSecond.scard, QkrnText(StringOfChar('5', 31)));
  Show('AIOBrushSecond', AIOBrushSecond(@AioSecond));
  Fill(Police, SizeOf(Police), 2571);
  QkrnPutText(Police.IP, '10.0.0.1', True);
  QkrnPutText(Police.Port, '8080', True);
  QkrnPutText(Police.AreaCode, '330100', True);
  Police.IsOpen := 1;
  Show('SetPoliceCenterInfo', SetPoliceCenterInfo(@Police));

  { GetActivation: the record comes back refilled from the reply. }
  Fill(Act, SizeOf(Act), 2545);
  QkrnPutText(Act.cbIDCard, 'CB-0001');
  QkrnPutText(Act.sCardID, 'S-1');
  QkrnPutText(Act.sIDCard, '330102199001011234');
  Show('GetActivation', GetActivation(@Act));
  CheckText('cbIDCard', Act.cbIDCard, 'CB-0001', Hex('CB-0001'));
  CheckText('sCardID', Act.sCardID, '8001234', '38303031323334');
  CheckText('item2', Act.item2, '张三', 'D5C5C8FD');
  CheckText('item3', Act.item3, 'x3', '7833');
  CheckInt('item4', Act.item4, 12);
  CheckInt('item5', Act.item5, -1);
  CheckText('sIDCard', Act.sIDCard, '330102199001011234',
    Hex('330102199001011234'));
  CheckInt('item7', Act.item7, 7);
  CheckText('item8', Act.item8, 'd8', '6438');
  CheckText('item9', Act.item9, '会员', 'BBE1D4B1');
  CheckText('item10', Act.item10, 'd10', '643130');
  CheckText('item11', Act.item11, 'd11', '643131');
  CheckText('item12', Act.item12, 'd12', '643132');
  CheckInt('item13', Act.item13, 13);
  CheckText('item14', Act.item14, 'd14', '643134');
  CheckInt('item15', Act.item15, 15);
  CheckText('slot0', Act.slots[0], '卡A', 'BFA841');
  CheckText('slot1', Act.slots[1], '卡B', 'BFA842');
  Zero := True;
  for I := 2 to QKRN_ACTIVATION_SLOTS - 1 do
    Zero := Zero and (HexOf(Act.slots[I], SizeOf(Act.slots[I])) = StringOfChar('0', 202));
  Check('slots 2 to 9 empty', Zero, '');
  Check('reserved', HexOf(Act.reserved, 4) = '00000000', HexOf(Act.reserved, 4));

  { qkhcbGetSomeStr: a Chinese request goes out, the answer comes back. }
  Fill(Text, SizeOf(Text), 2549);
  FillChar(Text.request, SizeOf(Text.request), 0);
  QkrnPutText(Text.request, '会员余额');
  Show('qkhcbGetSomeStr', qkhcbGetSomeStr(@Text));
  CheckText('answer', Text.answer, '欢迎光临"本店"',
    'BBB6D3ADB9E2C1D922B1BEB5EA22');

  { GetDATAttr: the slots come back, the reserved bytes untouched. }
  Fill(Attr, SizeOf(Attr), 2551);
  Show('GetDATAttr', GetDATAttr(@Attr));
  CheckText('attr slot0', Attr.slots[0], '金卡', 'BDF0BFA8');
  CheckText('attr slot1', Attr.slots[1], '余额 25', 'D3E0B6EE203235');
  CheckText('attr slot2', Attr.slots[2], 'x', '78');
  Zero := True;
  for I := 3 to QKRN_ATTR_SLOTS - 1 do
    Zero := Zero and (Attr.slots[I][0] = #0);
  Check('attr slots 3 to 9 empty', Zero, '');
  Check('attr reserved untouched', HexOf(Attr.reserved, 4) = PatternHex(2551, 1010, 4),
    HexOf(Attr.reserved, 4));

  { GetMember: no length asks nothing; no buffer asks for the size; then
    the text, with nothing written past the capacity. }
  Len := -7;
  R := GetMember(nil, 0, nil);
  Show('GetMember without length', R);
  Len := -7;
  R := GetMember(nil, 0, @Len);
  Show('GetMember for the size', R);
  CheckInt('member length', Len, 12);
  Ok := QkrnLastCallStatus(Status);
  Check('status of the size query', Ok and
    (Status.outcome = QKRN_STATUS_BUFFER_TOO_SMALL) and (Status.result = 2) and
    (Status.helperCode = 2552) and (QkrnGetText(Status.exportName) = 'GetMember'),
    StatusText(Status));
  FillChar(Members, SizeOf(Members), Poison);
  R := GetMember(@Members, Len, @Len);
  Show('GetMember', R);
  CheckInt('member length again', Len, 12);
  Check('member text', (HexOf(Members, 12) = Hex('8001234,') + 'D5C5C8FD') and
    (Members[12] = Poison), HexOf(Members, 16));
  CheckInt('member result codes', QKRN_MEMBER_COPIED + 10 * QKRN_MEMBER_NONE +
    100 * QKRN_MEMBER_TOO_SMALL, 210);
  Ok := QkrnLastCallStatus(Status);
  Check('status of the copy', Ok and
    (Status.outcome = QKRN_STATUS_ANSWERED) and (Status.result = 0) and
    (Status.helperCode = 2552) and (Status.window <> 0) and
    (QkrnOutcomeName(Status.outcome) = 'ANSWERED'), StatusText(Status));
end;

begin
  HelperChecks;
  FieldFormChecks;
{$IFDEF QKRN_ANSI_STRINGS}
  AnsiChecks;
{$ENDIF}
  Session;
  if Failures = 0 then
    WriteLn('all checks passed')
  else
    WriteLn(Failures, ' checks failed');
  Halt(Failures);
end.
