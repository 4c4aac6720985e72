{ qkRN.dll for Delphi and Free Pascal callers.

  The declarations of qkrn.h: the record sizes, one packed record per record
  of the header (the same names and field names, the same widths), the
  results of GetMember, the twenty exports and GetLastCallStatus with its
  outcomes. Texts are ANSI, code page 936
  (GBK); the helpers at the end put a Pascal string into a text field and
  read one back.

  - qkRN.dll is a 32-bit DLL: build the program for Win32 (i386); a Win64
    build stops at this unit.
  - Every export is stdcall and imported by its exact name.
  - Records go to the exports by address (a pointer), so that every compiler
    passes the caller's own record: RegisterToQK(@Reg), GetActivation(@Act).
    The library fills GetActivation's, qkhcbGetSomeStr's and GetDATAttr's
    record in place.
  - Each record is declared "packed" itself, so no alignment setting of a
    project ($A, -Ci and the like) can move a field. The unit checks every
    record's size while compiling, and under Free Pascal the offsets too;
    a record that is off by one byte stops the build.
  - A text field that is full needs no NUL, except where the header says
    so (SetPoliceCenterInfo's texts, the reply slots).

  Free Pascal: fpc -Twin32 -Pi386 (the unit switches to Delphi mode itself).
  Delphi: add the unit to a Win32 project. }
unit qkrn;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

{$IFDEF WIN64}
  {$MESSAGE ERROR 'qkRN.dll is a 32-bit DLL: build the program for Win32'}
{$ENDIF}

interface

uses
  Windows;

const
  QKRN_DLL = 'qkRN.dll';

  { ---- Registration }
  QKRN_REGISTER_SIZE = 491;

  { ---- One-way forwarding exports }
  QKRN_CARD_NUMBER_SIZE = 31;
  QKRN_CARD_SIZE = 167;
  QKRN_SCAN_SERVER_IP_SIZE = 128;
  QKRN_POLICE_IP_SIZE = 32;
  QKRN_POLICE_PORT_SIZE = 12;
  QKRN_POLICE_AREA_CODE_SIZE = 9;
  QKRN_APPUP_SIZE = 214;
  QKRN_AIO_SECOND_SIZE = 751;
  QKRN_SCAN_SERVER_SIZE = 129;
  QKRN_POLICE_CENTER_SIZE = 54;
  QKRN_NONLICET_USER_SIZE = 307;
  QKRN_CONTROL_SIZE = 35;
  QKRN_ADD_MEMBER_SIZE = 167;
  QKRN_ONLINE_SIZE = 31;
  QKRN_SOME_THING_SIZE = 516;
  QKRN_BRUSH_SECOND_SIZE = 751;
  QKRN_CHARGE_SIZE = 208;

  { ---- Queries with replies }
  QKRN_ACTIVATION_SIZE = 1804;
  QKRN_ACTIVATION_CBIDCARD_SIZE = 31;
  QKRN_ACTIVATION_SCARDID_SIZE = 31;
  QKRN_ACTIVATION_ITEM2_SIZE = 19;
  QKRN_ACTIVATION_ITEM3_SIZE = 51;
  QKRN_ACTIVATION_SIDCARD_SIZE = 31;
  QKRN_ACTIVATION_ITEM8_SIZE = 11;
  QKRN_ACTIVATION_ITEM9_SIZE = 256;
  QKRN_ACTIVATION_ITEM10_SIZE = 51;
  QKRN_ACTIVATION_ITEM11_SIZE = 22;
  QKRN_ACTIVATION_ITEM12_SIZE = 256;
  QKRN_ACTIVATION_ITEM14_SIZE = 11;
  QKRN_ACTIVATION_SLOTS = 10;
  QKRN_ACTIVATION_SLOT_SIZE = 101;
  QKRN_TEXT_QUERY_SIZE = 772;
  QKRN_TEXT_QUERY_REQUEST_SIZE = 512;
  QKRN_TEXT_QUERY_ANSWER_SIZE = 260;
  QKRN_ATTR_SIZE = 1014;
  QKRN_ATTR_SLOTS = 10;
  QKRN_ATTR_SLOT_SIZE = 101;

  { ---- Member list: the results of GetMember }
  QKRN_MEMBER_COPIED = 0;    { the text is in the buffer }
  QKRN_MEMBER_NONE = 1;      { not registered, no window, no or bad member file }
  QKRN_MEMBER_TOO_SMALL = 2; { Length holds the size needed; nothing copied }

  { ---- Call status: the outcomes GetLastCallStatus reports }
  QKRN_STATUS_ANSWERED = 0;         { the helper handled the request in time }
  QKRN_STATUS_NOT_REGISTERED = 1;   { refused before sending: register again }
  QKRN_STATUS_NO_WINDOW = 2;        { no helper window; nothing was sent }
  QKRN_STATUS_SEND_FAILED = 3;      { the window is gone or refused the message }
  QKRN_STATUS_TIMED_OUT = 4;        { no answer in time, or hung: the host may still act }
  QKRN_STATUS_NO_REPLY = 5;         { a query was answered, but no usable reply was there }
  QKRN_STATUS_BAD_ARGUMENT = 6;     { a nil record, GetMember's nil Length }
  QKRN_STATUS_BUFFER_TOO_SMALL = 7; { GetMember: Length holds the size needed }
  QKRN_STATUS_NO_MEMBER_FILE = 8;   { GetMember: answered 0, no readable member file }
  QKRN_STATUS_EXPORT_NAME_SIZE = 24;
  QKRN_CALL_STATUS_SIZE = 52;

type
  PQkrnRegisterRecord = ^QkrnRegisterRecord;
  PQkrnCardRecord = ^QkrnCardRecord;
  PQkrnAppUpRecord = ^QkrnAppUpRecord;
  PQkrnAioSecondRecord = ^QkrnAioSecondRecord;
  PQkrnScanServerRecord = ^QkrnScanServerRecord;
  PQkrnPoliceCenterRecord = ^QkrnPoliceCenterRecord;
  PQkrnNonlicetUserRecord = ^QkrnNonlicetUserRecord;
  PQkrnControlRecord = ^QkrnControlRecord;
  PQkrnAddMemberRecord = ^QkrnAddMemberRecord;
  PQkrnOnlineRecord = ^QkrnOnlineRecord;
  PQkrnSomeThingRecord = ^QkrnSomeThingRecord;
  PQkrnBrushSecondRecord = ^QkrnBrushSecondRecord;
  PQkrnChargeRecord = ^QkrnChargeRecord;
  PQkrnActivationRecord = ^QkrnActivationRecord;
  PQkrnTextQueryBuffer = ^QkrnTextQueryBuffer;
  PQkrnAttrBuffer = ^QkrnAttrBuffer;
  PQkrnCallStatus = ^QkrnCallStatus;

  { RegisterToQK: its layout is agreed between the caller and the host. }
  QkrnRegisterRecord = packed record
    bytes: array[0..QKRN_REGISTER_SIZE - 1] of Byte;
  end;

  { Records that begin with a card number: BrushCardInfoToQK, ActivationCard,
    AppDownMachine, AIOBrushCard (167 bytes), AppUpMachine (214),
    AIOBrushSecond (751). The rest is the host's and is passed through. }
  QkrnCardRecord = packed record
    scard: array[0..QKRN_CARD_NUMBER_SIZE - 1] of AnsiChar;
    rest: array[0..QKRN_CARD_SIZE - QKRN_CARD_NUMBER_SIZE - 1] of Byte;
  end;

  QkrnAppUpRecord = packed record
    scard: array[0..QKRN_CARD_NUMBER_SIZE - 1] of AnsiChar;
    rest: array[0..QKRN_APPUP_SIZE - QKRN_CARD_NUMBER_SIZE - 1] of Byte;
  end;

  QkrnAioSecondRecord = packed record
    scard: array[0..QKRN_CARD_NUMBER_SIZE - 1] of AnsiChar;
    rest: array[0..QKRN_AIO_SECOND_SIZE - QKRN_CARD_NUMBER_SIZE - 1] of Byte;
  end;

  { SetScanServerIP. IsOpen: 0 off, anything else on. }
  QkrnScanServerRecord = packed record
    ServerIP: array[0..QKRN_SCAN_SERVER_IP_SIZE - 1] of AnsiChar;
    IsOpen: Byte;
  end;

  { SetPoliceCenterInfo: three texts, each NUL-terminated within its field. }
  QkrnPoliceCenterRecord = packed record
    IP: array[0..QKRN_POLICE_IP_SIZE - 1] of AnsiChar;
    Port: array[0..QKRN_POLICE_PORT_SIZE - 1] of AnsiChar;
    AreaCode: array[0..QKRN_POLICE_AREA_CODE_SIZE - 1] of AnsiChar;
    IsOpen: Byte;
  end;

  { Records passed through whole; their layout is the host's. }
  QkrnNonlicetUserRecord = packed record
    bytes: array[0..QKRN_NONLICET_USER_SIZE - 1] of Byte;
  end;
  QkrnControlRecord = packed record
    bytes: array[0..QKRN_CONTROL_SIZE - 1] of Byte;
  end;
  QkrnAddMemberRecord = packed record
    bytes: array[0..QKRN_ADD_MEMBER_SIZE - 1] of Byte;
  end;
  QkrnOnlineRecord = packed record
    bytes: array[0..QKRN_ONLINE_SIZE - 1] of Byte;
  end;
  QkrnSomeThingRecord = packed record
    bytes: array[0..QKRN_SOME_THING_SIZE - 1] of Byte;
  end;
  QkrnBrushSecondRecord = packed record
    bytes: array[0..QKRN_BRUSH_SECOND_SIZE - 1] of Byte;
  end;
  QkrnChargeRecord = packed record
    bytes: array[0..QKRN_CHARGE_SIZE - 1] of Byte;
  end;

  { GetActivation. On return (once registered) the record holds cbIDCard and
    the reply's items: item n fills the field named itemN (item 1 sCardID,
    item 6 sIDCard, items 16 to 25 the ten slots); everything else is zero.
    The numbers lie at the offsets given, aligned or not. }
  QkrnActivationRecord = packed record
    cbIDCard: array[0..QKRN_ACTIVATION_CBIDCARD_SIZE - 1] of AnsiChar; {    0 }
    sCardID: array[0..QKRN_ACTIVATION_SCARDID_SIZE - 1] of AnsiChar;   {   31: sent as the reply token }
    item2: array[0..QKRN_ACTIVATION_ITEM2_SIZE - 1] of AnsiChar;       {   62 }
    item3: array[0..QKRN_ACTIVATION_ITEM3_SIZE - 1] of AnsiChar;       {   81 }
    item4: LongInt;                                                    {  132 }
    item5: LongInt;                                                    {  136 }
    sIDCard: array[0..QKRN_ACTIVATION_SIDCARD_SIZE - 1] of AnsiChar;   {  140: item 6 }
    item7: LongInt;                                                    {  171 }
    item8: array[0..QKRN_ACTIVATION_ITEM8_SIZE - 1] of AnsiChar;       {  175 }
    item9: array[0..QKRN_ACTIVATION_ITEM9_SIZE - 1] of AnsiChar;       {  186 }
    item10: array[0..QKRN_ACTIVATION_ITEM10_SIZE - 1] of AnsiChar;     {  442 }
    item11: array[0..QKRN_ACTIVATION_ITEM11_SIZE - 1] of AnsiChar;     {  493 }
    item12: array[0..QKRN_ACTIVATION_ITEM12_SIZE - 1] of AnsiChar;     {  515 }
    item13: LongInt;                                                   {  771 }
    item14: array[0..QKRN_ACTIVATION_ITEM14_SIZE - 1] of AnsiChar;     {  775 }
    slots: array[0..QKRN_ACTIVATION_SLOTS - 1] of
      array[0..QKRN_ACTIVATION_SLOT_SIZE - 1] of AnsiChar; { 786: items 16..25 }
    reserved: array[0..3] of Byte;       { 1796: zero on return }
    item15: LongInt;                     { 1800 }
  end;

  { qkhcbGetSomeStr: the request as the caller wrote it, and the answer area
    (the reply token going out; the reply text and a NUL coming back). }
  QkrnTextQueryBuffer = packed record
    request: array[0..QKRN_TEXT_QUERY_REQUEST_SIZE - 1] of Byte;   {   0 }
    answer: array[0..QKRN_TEXT_QUERY_ANSWER_SIZE - 1] of AnsiChar; { 512 }
  end;

  { GetDATAttr: ten attribute texts of up to 100 characters and a NUL. }
  QkrnAttrBuffer = packed record
    slots: array[0..QKRN_ATTR_SLOTS - 1] of
      array[0..QKRN_ATTR_SLOT_SIZE - 1] of AnsiChar; {    0 }
    reserved: array[0..3] of Byte;                   { 1010: untouched }
  end;

  { GetLastCallStatus: set size to SizeOf(QkrnCallStatus) first. outcome is
    one of QKRN_STATUS_*; helperCode the code sent (2552 for GetMember) and
    window where it went, 0 when nothing was sent; sendError the send's last
    error; exportName the export's name, NUL-terminated. }
  QkrnCallStatus = packed record
    size: LongWord;       {  0 }
    outcome: LongInt;     {  4 }
    result: LongInt;      {  8 }
    helperCode: LongInt;  { 12 }
    window: LongWord;     { 16 }
    sendError: LongWord;  { 20 }
    elapsedMs: LongWord;  { 24 }
    exportName: array[0..QKRN_STATUS_EXPORT_NAME_SIZE - 1] of AnsiChar; { 28 }
  end;

{ ---- Registration
  Hands the 491-byte registration record, unread, to the host's helper
  window; returns the helper's answer word, 0 when no window answered. After
  it the gated exports send too. }
function RegisterToQK(Rec: Pointer): LongInt; stdcall;
  external QKRN_DLL name 'RegisterToQK';

{ ---- One-way forwarding exports
  Each hands its record, unchanged, to one of the host's helper windows and
  returns the helper's answer word; AIOBrushCard and AIOBrushSecond return
  the send status instead (nonzero when the helper handled the message in
  time). 0 when nothing was sent, the send failed or the helper was late.
  All but GetSomeThing and qkhcbAddCharge send nothing before RegisterToQK. }
function BrushCardInfoToQK(Rec: PQkrnCardRecord): LongInt; stdcall;
  external QKRN_DLL name 'BrushCardInfoToQK';
function NonlicetUserInfoToQK(Rec: PQkrnNonlicetUserRecord): LongInt; stdcall;
  external QKRN_DLL name 'NonlicetUserInfoToQK';
function SMControl(Rec: PQkrnControlRecord): LongInt; stdcall;
  external QKRN_DLL name 'SMControl';
function AddMember(Rec: PQkrnAddMemberRecord): LongInt; stdcall;
  external QKRN_DLL name 'AddMember';
function ActivationCard(Rec: PQkrnCardRecord): LongInt; stdcall;
  external QKRN_DLL name 'ActivationCard';
function GetOnline(Rec: PQkrnOnlineRecord): LongInt; stdcall;
  external QKRN_DLL name 'GetOnline';
function GetSomeThing(Rec: PQkrnSomeThingRecord): LongInt; stdcall;
  external QKRN_DLL name 'GetSomeThing';
function BrushSecond(Rec: PQkrnBrushSecondRecord): LongInt; stdcall;
  external QKRN_DLL name 'BrushSecond';
function qkhcbAddCharge(Rec: PQkrnChargeRecord): LongInt; stdcall;
  external QKRN_DLL name 'qkhcbAddCharge';
function AppUpMachine(Rec: PQkrnAppUpRecord): LongInt; stdcall;
  external QKRN_DLL name 'AppUpMachine';
function AppDownMachine(Rec: PQkrnCardRecord): LongInt; stdcall;
  external QKRN_DLL name 'AppDownMachine';
function SetScanServerIP(Rec: PQkrnScanServerRecord): LongInt; stdcall;
  external QKRN_DLL name 'SetScanServerIP';
function AIOBrushCard(Rec: PQkrnCardRecord): LongInt; stdcall;
  external QKRN_DLL name 'AIOBrushCard';
function AIOBrushSecond(Rec: PQkrnAioSecondRecord): LongInt; stdcall;
  external QKRN_DLL name 'AIOBrushSecond';
function SetPoliceCenterInfo(Rec: PQkrnPoliceCenterRecord): LongInt; stdcall;
  external QKRN_DLL name 'SetPoliceCenterInfo';

{ ---- Queries with replies
  The library puts its reply token into the record it sends, and afterwards
  rewrites the caller's record from the host's reply. }

{ The helper's answer word; the record is filled from the reply. }
function GetActivation(Rec: PQkrnActivationRecord): LongInt; stdcall;
  external QKRN_DLL name 'GetActivation';
{ The reply's length when it was copied into the answer area (at most 259
  bytes, NUL after them), else 0. }
function qkhcbGetSomeStr(Buffer: PQkrnTextQueryBuffer): LongInt; stdcall;
  external QKRN_DLL name 'qkhcbGetSomeStr';
{ The reply's length when the slots were filled from it, else 0. Every
  slot's first byte is NUL on return unless an item was put there. }
function GetDATAttr(Buffer: PQkrnAttrBuffer): LongInt; stdcall;
  external QKRN_DLL name 'GetDATAttr';

{ ---- Member list
  Asks the host for its member list and copies the text into Buffer
  (Capacity bytes; no NUL is added after the text). Length^ receives the
  text's size in bytes on QKRN_MEMBER_COPIED and QKRN_MEMBER_TOO_SMALL only.
  Any other result is the helper window's own answer, passed on. A nil
  Length gives QKRN_MEMBER_NONE without asking the host. A nil Buffer counts
  as one of no bytes: when there is a list, the call gives
  QKRN_MEMBER_TOO_SMALL with Length^ set (a way to ask for the size). }
function GetMember(Buffer: Pointer; Capacity: LongInt; Length: PLongInt): LongInt; stdcall;
  external QKRN_DLL name 'GetMember';

{ ---- Call status
  What this thread's last call of one of the twenty exports came to: 0 and
  Status^ filled; 1 when the thread has made none (the fields after size
  zero); -1 for a nil Status or a size other than SizeOf(QkrnCallStatus)
  (nothing written). }
function GetLastCallStatus(Status: PQkrnCallStatus): LongInt; stdcall;
  external QKRN_DLL name 'GetLastCallStatus';

{ ---- GBK texts
  Field is a text field of a record, FieldSize its size in bytes:
    QkrnPutText(Card.scard, SizeOf(Card.scard), '8001234');
    Name := QkrnGetText(Act.item2, QKRN_ACTIVATION_ITEM2_SIZE);
  A text that fills its field has no NUL; pass NulNeeded where the field
  must end with one (SetPoliceCenterInfo's texts). }

{ S as GBK bytes (code page 936). False, and Bytes empty, when S holds a
  character that GBK lacks. }
function QkrnToGbk(const S: UnicodeString; out Bytes: RawByteString): Boolean;
{ GBK bytes as a string. }
function QkrnFromGbk(const Bytes: RawByteString): UnicodeString;
{ Puts S into the field as GBK: its bytes, then zeros to the field's end.
  False, and the field as it was, when S does not fit (in FieldSize - 1
  bytes when NulNeeded) or holds a character that GBK lacks. }
function QkrnPutText(var Field; FieldSize: Integer; const S: UnicodeString;
  NulNeeded: Boolean = False): Boolean;
{ The field's text: its bytes up to the first NUL or the field's end, as
  GBK. Nothing past the field is read. }
function QkrnGetText(const Field; FieldSize: Integer): UnicodeString;
{ The same with the bytes as they are (a string of code page 936). }
function QkrnPutBytes(var Field; FieldSize: Integer; const Bytes: RawByteString;
  NulNeeded: Boolean = False): Boolean;
function QkrnGetBytes(const Field; FieldSize: Integer): RawByteString;

implementation

{ ---- Compile-time checks of the record layouts: a record of another size,
  or (Free Pascal) a field at another offset, stops the build here. }

{$IF SizeOf(QkrnRegisterRecord) <> QKRN_REGISTER_SIZE}
  {$MESSAGE ERROR 'QkrnRegisterRecord must be 491 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnCardRecord) <> QKRN_CARD_SIZE}
  {$MESSAGE ERROR 'QkrnCardRecord must be 167 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnAppUpRecord) <> QKRN_APPUP_SIZE}
  {$MESSAGE ERROR 'QkrnAppUpRecord must be 214 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnAioSecondRecord) <> QKRN_AIO_SECOND_SIZE}
  {$MESSAGE ERROR 'QkrnAioSecondRecord must be 751 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnScanServerRecord) <> QKRN_SCAN_SERVER_SIZE}
  {$MESSAGE ERROR 'QkrnScanServerRecord must be 129 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnPoliceCenterRecord) <> QKRN_POLICE_CENTER_SIZE}
  {$MESSAGE ERROR 'QkrnPoliceCenterRecord must be 54 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnNonlicetUserRecord) <> QKRN_NONLICET_USER_SIZE}
  {$MESSAGE ERROR 'QkrnNonlicetUserRecord must be 307 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnControlRecord) <> QKRN_CONTROL_SIZE}
  {$MESSAGE ERROR 'QkrnControlRecord must be 35 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnAddMemberRecord) <> QKRN_ADD_MEMBER_SIZE}
  {$MESSAGE ERROR 'QkrnAddMemberRecord must be 167 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnOnlineRecord) <> QKRN_ONLINE_SIZE}
  {$MESSAGE ERROR 'QkrnOnlineRecord must be 31 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnSomeThingRecord) <> QKRN_SOME_THING_SIZE}
  {$MESSAGE ERROR 'QkrnSomeThingRecord must be 516 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnBrushSecondRecord) <> QKRN_BRUSH_SECOND_SIZE}
  {$MESSAGE ERROR 'QkrnBrushSecondRecord must be 751 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnChargeRecord) <> QKRN_CHARGE_SIZE}
  {$MESSAGE ERROR 'QkrnChargeRecord must be 208 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnActivationRecord) <> QKRN_ACTIVATION_SIZE}
  {$MESSAGE ERROR 'QkrnActivationRecord must be 1804 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnTextQueryBuffer) <> QKRN_TEXT_QUERY_SIZE}
  {$MESSAGE ERROR 'QkrnTextQueryBuffer must be 772 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnAttrBuffer) <> QKRN_ATTR_SIZE}
  {$MESSAGE ERROR 'QkrnAttrBuffer must be 1014 bytes (is it packed?)'}
{$IFEND}
{$IF SizeOf(QkrnCallStatus) <> QKRN_CALL_STATUS_SIZE}
  {$MESSAGE ERROR 'QkrnCallStatus must be 52 bytes (is it packed?)'}
{$IFEND}

{$IFDEF FPC}
{ Free Pascal takes the address of a field of a record at nil as a constant:
  the field's offset. Delphi has no such constant; there the size checks
  above hold the layout. The constants are used by the checks only, so
  the hint that they are unused is off for this unit (to its end). }
{$WARN 5028 OFF}
{$PUSH}
{$HINTS OFF}
const
  OfsCardSCard = PtrUInt(@PQkrnCardRecord(nil)^.scard);
  OfsAppUpSCard = PtrUInt(@PQkrnAppUpRecord(nil)^.scard);
  OfsAioSecondSCard = PtrUInt(@PQkrnAioSecondRecord(nil)^.scard);
  OfsScanServerIP = PtrUInt(@PQkrnScanServerRecord(nil)^.ServerIP);
  OfsPoliceIP = PtrUInt(@PQkrnPoliceCenterRecord(nil)^.IP);
  OfsActCbIDCard = PtrUInt(@PQkrnActivationRecord(nil)^.cbIDCard);
  OfsTextRequest = PtrUInt(@PQkrnTextQueryBuffer(nil)^.request);
  OfsAttrSlots = PtrUInt(@PQkrnAttrBuffer(nil)^.slots);
  OfsCardRest = PtrUInt(@PQkrnCardRecord(nil)^.rest);
  OfsAppUpRest = PtrUInt(@PQkrnAppUpRecord(nil)^.rest);
  OfsAioSecondRest = PtrUInt(@PQkrnAioSecondRecord(nil)^.rest);
  OfsScanIsOpen = PtrUInt(@PQkrnScanServerRecord(nil)^.IsOpen);
  OfsPolicePort = PtrUInt(@PQkrnPoliceCenterRecord(nil)^.Port);
  OfsPoliceAreaCode = PtrUInt(@PQkrnPoliceCenterRecord(nil)^.AreaCode);
  OfsPoliceIsOpen = PtrUInt(@PQkrnPoliceCenterRecord(nil)^.IsOpen);
  OfsActSCardID = PtrUInt(@PQkrnActivationRecord(nil)^.sCardID);
  OfsActItem2 = PtrUInt(@PQkrnActivationRecord(nil)^.item2);
  OfsActItem3 = PtrUInt(@PQkrnActivationRecord(nil)^.item3);
  OfsActItem4 = PtrUInt(@PQkrnActivationRecord(nil)^.item4);
  OfsActItem5 = PtrUInt(@PQkrnActivationRecord(nil)^.item5);
  OfsActSIDCard = PtrUInt(@PQkrnActivationRecord(nil)^.sIDCard);
  OfsActItem7 = PtrUInt(@PQkrnActivationRecord(nil)^.item7);
  OfsActItem8 = PtrUInt(@PQkrnActivationRecord(nil)^.item8);
  OfsActItem9 = PtrUInt(@PQkrnActivationRecord(nil)^.item9);
  OfsActItem10 = PtrUInt(@PQkrnActivationRecord(nil)^.item10);
  OfsActItem11 = PtrUInt(@PQkrnActivationRecord(nil)^.item11);
  OfsActItem12 = PtrUInt(@PQkrnActivationRecord(nil)^.item12);
  OfsActItem13 = PtrUInt(@PQkrnActivationRecord(nil)^.item13);
  OfsActItem14 = PtrUInt(@PQkrnActivationRecord(nil)^.item14);
  OfsActSlots = PtrUInt(@PQkrnActivationRecord(nil)^.slots);
  OfsActReserved = PtrUInt(@PQkrnActivationRecord(nil)^.reserved);
  OfsActItem15 = PtrUInt(@PQkrnActivationRecord(nil)^.item15);
  OfsTextAnswer = PtrUInt(@PQkrnTextQueryBuffer(nil)^.answer);
  OfsAttrReserved = PtrUInt(@PQkrnAttrBuffer(nil)^.reserved);
  OfsStatusOutcome = PtrUInt(@PQkrnCallStatus(nil)^.outcome);
  OfsStatusWindow = PtrUInt(@PQkrnCallStatus(nil)^.window);
  OfsStatusElapsed = PtrUInt(@PQkrnCallStatus(nil)^.elapsedMs);
  OfsStatusName = PtrUInt(@PQkrnCallStatus(nil)^.exportName);

{$IF (OfsCardSCard <> 0) or (OfsAppUpSCard <> 0) or (OfsAioSecondSCard <> 0) or
    (OfsScanServerIP <> 0) or (OfsPoliceIP <> 0) or (OfsActCbIDCard <> 0) or
    (OfsTextRequest <> 0) or (OfsAttrSlots <> 0)}
  {$MESSAGE ERROR 'the first field of every record must be at 0'}
{$IFEND}
{$IF (OfsCardRest <> 31) or (OfsAppUpRest <> 31) or (OfsAioSecondRest <> 31)}
  {$MESSAGE ERROR 'the card records: rest must be at 31'}
{$IFEND}
{$IF OfsScanIsOpen <> 128}
  {$MESSAGE ERROR 'QkrnScanServerRecord: IsOpen must be at 128'}
{$IFEND}
{$IF (OfsPolicePort <> 32) or (OfsPoliceAreaCode <> 44) or (OfsPoliceIsOpen <> 53)}
  {$MESSAGE ERROR 'QkrnPoliceCenterRecord: Port, AreaCode, IsOpen must be at 32, 44, 53'}
{$IFEND}
{$IF (OfsActSCardID <> 31) or (OfsActItem2 <> 62) or (OfsActItem3 <> 81)}
  {$MESSAGE ERROR 'QkrnActivationRecord: sCardID, item2, item3 must be at 31, 62, 81'}
{$IFEND}
{$IF (OfsActItem4 <> 132) or (OfsActItem5 <> 136) or (OfsActSIDCard <> 140)}
  {$MESSAGE ERROR 'QkrnActivationRecord: item4, item5, sIDCard must be at 132, 136, 140'}
{$IFEND}
{$IF (OfsActItem7 <> 171) or (OfsActItem8 <> 175) or (OfsActItem9 <> 186)}
  {$MESSAGE ERROR 'QkrnActivationRecord: item7, item8, item9 must be at 171, 175, 186'}
{$IFEND}
{$IF (OfsActItem10 <> 442) or (OfsActItem11 <> 493) or (OfsActItem12 <> 515)}
  {$MESSAGE ERROR 'QkrnActivationRecord: item10, item11, item12 must be at 442, 493, 515'}
{$IFEND}
{$IF (OfsActItem13 <> 771) or (OfsActItem14 <> 775) or (OfsActSlots <> 786)}
  {$MESSAGE ERROR 'QkrnActivationRecord: item13, item14, slots must be at 771, 775, 786'}
{$IFEND}
{$IF (OfsActReserved <> 1796) or (OfsActItem15 <> 1800)}
  {$MESSAGE ERROR 'QkrnActivationRecord: reserved, item15 must be at 1796, 1800'}
{$IFEND}
{$IF (OfsStatusOutcome <> 4) or (OfsStatusWindow <> 16) or (OfsStatusElapsed <> 24) or
    (OfsStatusName <> 28)}
  {$MESSAGE ERROR 'QkrnCallStatus: outcome, window, elapsedMs, exportName must be at 4, 16, 24, 28'}
{$IFEND}
{$IF OfsTextAnswer <> 512}
  {$MESSAGE ERROR 'QkrnTextQueryBuffer: answer must be at 512'}
{$IFEND}
{$IF OfsAttrReserved <> 1010}
  {$MESSAGE ERROR 'QkrnAttrBuffer: reserved must be at 1010'}
{$IFEND}
{$POP}
{$ENDIF}

const
  CP_GBK = 936;

function QkrnToGbk(const S: UnicodeString; out Bytes: RawByteString): Boolean;
var
  N: Integer;
  UsedDefault: BOOL;
begin
  Bytes := '';
  Result := True;
  if System.Length(S) = 0 then
    Exit;
  UsedDefault := False;
  N := WideCharToMultiByte(CP_GBK, 0, PWideChar(S), System.Length(S), nil, 0, nil,
    @UsedDefault);
  if (N <= 0) or UsedDefault then
  begin
    Result := False;
    Exit;
  end;
  SetLength(Bytes, N);
  if WideCharToMultiByte(CP_GBK, 0, PWideChar(S), System.Length(S), PAnsiChar(Bytes), N,
    nil, nil) <> N then
  begin
    Bytes := '';
    Result := False;
    Exit;
  end;
  SetCodePage(Bytes, CP_GBK, False);
end;

function QkrnFromGbk(const Bytes: RawByteString): UnicodeString;
var
  N: Integer;
begin
  Result := '';
  if System.Length(Bytes) = 0 then
    Exit;
  N := MultiByteToWideChar(CP_GBK, 0, PAnsiChar(Bytes), System.Length(Bytes), nil, 0);
  if N <= 0 then
    Exit;
  SetLength(Result, N);
  if MultiByteToWideChar(CP_GBK, 0, PAnsiChar(Bytes), System.Length(Bytes), PWideChar(Result),
    N) <> N then
    Result := '';
end;

function QkrnPutBytes(var Field; FieldSize: Integer; const Bytes: RawByteString;
  NulNeeded: Boolean): Boolean;
var
  Room: Integer;
begin
  Room := FieldSize;
  if NulNeeded then
    Dec(Room);
  Result := (FieldSize > 0) and (System.Length(Bytes) <= Room);
  if not Result then
    Exit;
  FillChar(Field, FieldSize, 0);
  if System.Length(Bytes) > 0 then
    Move(Pointer(Bytes)^, Field, System.Length(Bytes));
end;

function QkrnGetBytes(const Field; FieldSize: Integer): RawByteString;
var
  P: PAnsiChar;
  N: Integer;
begin
  P := PAnsiChar(@Field);
  N := 0;
  while (N < FieldSize) and (P[N] <> #0) do
    Inc(N);
  Result := '';
  if N > 0 then
  begin
    SetLength(Result, N);
    Move(P^, Pointer(Result)^, N);
    SetCodePage(Result, CP_GBK, False);
  end;
end;

function QkrnPutText(var Field; FieldSize: Integer; const S: UnicodeString;
  NulNeeded: Boolean): Boolean;
var
  Bytes: RawByteString;
begin
  Result := QkrnToGbk(S, Bytes) and QkrnPutBytes(Field, FieldSize, Bytes, NulNeeded);
end;

function QkrnGetText(const Field; FieldSize: Integer): UnicodeString;
begin
  Result := QkrnFromGbk(QkrnGetBytes(Field, FieldSize));
end;

end.
