{ A Pascal caller of qkRN.dll through bindings/pascal/qkrn.pas, run by
  tests/bindings/pascal_caller_test.cpp under Wine beside the library and
  with that test's stand-in helper windows up.

  First the unit's GBK helpers on their own (with poison bytes past each
  field), then all twenty exports in one session: every record filled with
  a pattern (byte i of the record of helper code C is (7 * i + C) mod 256)
  and its named fields put over it, so the host side can compare what
  arrives with the C header's layout; then the fields that came back from
  the queries and the member list, Chinese texts included.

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

function Hex(const B: RawByteString): string;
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
  B: RawByteString;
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

{ A text field: as a string, and its bytes up to the NUL as GBK hex. }
procedure CheckText(const What: string; const Field; Size: Integer; const Want: UnicodeString;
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

procedure Show(const Name: string; R: LongInt);
begin
  WriteLn(Name, ': result ', R);
end;

{ The pattern's bytes From .. From + Count - 1 of the record of Code, as hex. }
function PatternHex(Code, From, Count: Integer): string;
var
  B: RawByteString;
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
  Bytes: RawByteString;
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
  CheckText('get text', Buf, 31, '张三', 'D5C5C8FD');

  { A full field takes no NUL; reading it stops at the field's end. }
  Reset;
  Check('put full', QkrnPutText(Buf, 31, UnicodeString(StringOfChar('9', 31))), 'False');
  Check('put full bytes', (HexOf(Buf, 31) = Hex(StringOfChar('9', 31))) and Past(31),
    HexOf(Buf, SizeOf(Buf)));
  CheckText('get full', Buf, 31, UnicodeString(StringOfChar('9', 31)), Hex(StringOfChar('9', 31)));

  { Too long: 32 bytes, or 31 where a NUL must follow, or a two-byte
    character that would be cut; the field stays as it was. }
  Reset;
  PoisonKept := not QkrnPutText(Buf, 31, UnicodeString(StringOfChar('1', 32))) and Past(0);
  PoisonKept := PoisonKept and not QkrnPutText(Buf, 31, UnicodeString(StringOfChar('1', 31)), True) and Past(0);
  PoisonKept := PoisonKept and not QkrnPutText(Buf, 2, 'a张') and Past(0);
  Check('too long refused', PoisonKept, HexOf(Buf, SizeOf(Buf)));
  Check('fits with NUL', QkrnPutText(Buf, 31, UnicodeString(StringOfChar('1', 30)), True) and (Buf[30] = 0) and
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
  Zero: Boolean;
begin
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
  QkrnPutText(Card.scard, SizeOf(Card.scard), '8001235');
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
  QkrnPutText(AppUp.scard, SizeOf(AppUp.scard), '8001236');
  Show('AppUpMachine', AppUpMachine(@AppUp));
  Fill(Card, SizeOf(Card), 2554);
  QkrnPutText(Card.scard, SizeOf(Card.scard), '8001237');
  Show('AppDownMachine', AppDownMachine(@Card));
  Fill(Scan, SizeOf(Scan), 2555);
  QkrnPutText(Scan.ServerIP, SizeOf(Scan.ServerIP), '192.168.1.9');
  Scan.IsOpen := 1;
  Show('SetScanServerIP', SetScanServerIP(@Scan));
  Fill(Card, SizeOf(Card), 2569);
  QkrnPutText(Card.scard, SizeOf(Card.scard), '8001238');
  Show('AIOBrushCard', AIOBrushCard(@Card));
  Fill(AioSecond, SizeOf(AioSecond), 2570);
  QkrnPutText(AioSecond.scard, SizeOf(AioSecond.scard), UnicodeString(StringOfChar('5', 31)));
  Show('AIOBrushSecond', AIOBrushSecond(@AioSecond));
  Fill(Police, SizeOf(Police), 2571);
  QkrnPutText(Police.IP, SizeOf(Police.IP), '10.0.0.1', True);
  QkrnPutText(Police.Port, SizeOf(Police.Port), '8080', True);
  QkrnPutText(Police.AreaCode, SizeOf(Police.AreaCode), '330100', True);
  Police.IsOpen := 1;
  Show('SetPoliceCenterInfo', SetPoliceCenterInfo(@Police));

  { GetActivation: the record comes back refilled from the reply. }
  Fill(Act, SizeOf(Act), 2545);
  QkrnPutText(Act.cbIDCard, SizeOf(Act.cbIDCard), 'CB-0001');
  QkrnPutText(Act.sCardID, SizeOf(Act.sCardID), 'S-1');
  QkrnPutText(Act.sIDCard, SizeOf(Act.sIDCard), '330102199001011234');
  Show('GetActivation', GetActivation(@Act));
  CheckText('cbIDCard', Act.cbIDCard, SizeOf(Act.cbIDCard), 'CB-0001', Hex('CB-0001'));
  CheckText('sCardID', Act.sCardID, SizeOf(Act.sCardID), '8001234', '38303031323334');
  CheckText('item2', Act.item2, SizeOf(Act.item2), '张三', 'D5C5C8FD');
  CheckText('item3', Act.item3, SizeOf(Act.item3), 'x3', '7833');
  CheckInt('item4', Act.item4, 12);
  CheckInt('item5', Act.item5, -1);
  CheckText('sIDCard', Act.sIDCard, SizeOf(Act.sIDCard), '330102199001011234',
    Hex('330102199001011234'));
  CheckInt('item7', Act.item7, 7);
  CheckText('item8', Act.item8, SizeOf(Act.item8), 'd8', '6438');
  CheckText('item9', Act.item9, SizeOf(Act.item9), '会员', 'BBE1D4B1');
  CheckText('item10', Act.item10, SizeOf(Act.item10), 'd10', '643130');
  CheckText('item11', Act.item11, SizeOf(Act.item11), 'd11', '643131');
  CheckText('item12', Act.item12, SizeOf(Act.item12), 'd12', '643132');
  CheckInt('item13', Act.item13, 13);
  CheckText('item14', Act.item14, SizeOf(Act.item14), 'd14', '643134');
  CheckInt('item15', Act.item15, 15);
  CheckText('slot0', Act.slots[0], SizeOf(Act.slots[0]), '卡A', 'BFA841');
  CheckText('slot1', Act.slots[1], SizeOf(Act.slots[1]), '卡B', 'BFA842');
  Zero := True;
  for I := 2 to QKRN_ACTIVATION_SLOTS - 1 do
    Zero := Zero and (HexOf(Act.slots[I], SizeOf(Act.slots[I])) = StringOfChar('0', 202));
  Check('slots 2 to 9 empty', Zero, '');
  Check('reserved', HexOf(Act.reserved, 4) = '00000000', HexOf(Act.reserved, 4));

  { qkhcbGetSomeStr: a Chinese request goes out, the answer comes back. }
  Fill(Text, SizeOf(Text), 2549);
  FillChar(Text.request, SizeOf(Text.request), 0);
  QkrnPutText(Text.request, SizeOf(Text.request), '会员余额');
  Show('qkhcbGetSomeStr', qkhcbGetSomeStr(@Text));
  CheckText('answer', Text.answer, SizeOf(Text.answer), '欢迎光临"本店"',
    'BBB6D3ADB9E2C1D922B1BEB5EA22');

  { GetDATAttr: the slots come back, the reserved bytes untouched. }
  Fill(Attr, SizeOf(Attr), 2551);
  Show('GetDATAttr', GetDATAttr(@Attr));
  CheckText('attr slot0', Attr.slots[0], SizeOf(Attr.slots[0]), '金卡', 'BDF0BFA8');
  CheckText('attr slot1', Attr.slots[1], SizeOf(Attr.slots[1]), '余额 25', 'D3E0B6EE203235');
  CheckText('attr slot2', Attr.slots[2], SizeOf(Attr.slots[2]), 'x', '78');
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
  FillChar(Members, SizeOf(Members), Poison);
  R := GetMember(@Members, Len, @Len);
  Show('GetMember', R);
  CheckInt('member length again', Len, 12);
  Check('member text', (HexOf(Members, 12) = Hex('8001234,') + 'D5C5C8FD') and
    (Members[12] = Poison), HexOf(Members, 16));
  CheckInt('member result codes', QKRN_MEMBER_COPIED + 10 * QKRN_MEMBER_NONE +
    100 * QKRN_MEMBER_TOO_SMALL, 210);
end;

begin
  HelperChecks;
  Session;
  if Failures = 0 then
    WriteLn('all checks passed')
  else
    WriteLn(Failures, ' checks failed');
  Halt(Failures);
end.
