{ One café session against qkRN.dll, in Pascal: register with the host,
  swipe the card of customer 张三, ask whether the card is activated, fetch
  the member list, and after every call act on what GetLastCallStatus says
  it came to. Prints one line per call and one line of what it does about it.

  Build (Win32 only) with the unit bindings/pascal/qkrn.pas:
    fpc -Twin32 -Pi386 -Fu../../bindings/pascal cafe_session.dpr
    Delphi: open cafe_session.dpr, add bindings\pascal to the search path.
  Run it beside qkRN.dll and the host's qkWrtLog.dll, with the host running.
  Exit code 0 when every step was answered, 1 otherwise.

  The source is UTF-8; the unit's QkrnPutText and QkrnGetText turn texts
  into GBK and back. }
program cafe_session;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$CODEPAGE UTF8}
{$ENDIF}
{$APPTYPE CONSOLE}

uses
  SysUtils, qkrn;

const
  CardNumber: UnicodeString = '8001234';
  Holder: UnicodeString = '张三';

type
  TStep = function: LongInt;

function OutcomeName(Outcome: LongInt): string;
begin
  case Outcome of
    QKRN_STATUS_ANSWERED: Result := 'ANSWERED';
    QKRN_STATUS_NOT_REGISTERED: Result := 'NOT_REGISTERED';
    QKRN_STATUS_NO_WINDOW: Result := 'NO_WINDOW';
    QKRN_STATUS_SEND_FAILED: Result := 'SEND_FAILED';
    QKRN_STATUS_TIMED_OUT: Result := 'TIMED_OUT';
    QKRN_STATUS_NO_REPLY: Result := 'NO_REPLY';
    QKRN_STATUS_BAD_ARGUMENT: Result := 'BAD_ARGUMENT';
    QKRN_STATUS_BUFFER_TOO_SMALL: Result := 'BUFFER_TOO_SMALL';
    QKRN_STATUS_NO_MEMBER_FILE: Result := 'NO_MEMBER_FILE';
  else
    Result := 'unknown outcome';
  end;
end;

{ What the last call on this thread came to: one line, and the outcome. }
function Report: LongInt;
var
  St: QkrnCallStatus;
begin
  FillChar(St, SizeOf(St), 0);
  St.size := SizeOf(St);
  if GetLastCallStatus(@St) <> 0 then
  begin
    WriteLn('no call to report');
    Result := -1;
    Exit;
  end;
  WriteLn(Format('%s: %s, result %d (code %d, window %u, send error %u, %u ms)',
    [string(PAnsiChar(@St.exportName[0])), OutcomeName(St.outcome), St.result,
     St.helperCode, St.window, St.sendError, St.elapsedMs]));
  Result := St.outcome;
end;

procedure Say(const What: string);
begin
  WriteLn('  -> ', What);
end;

{ What every call may come to, whatever it was. }
procedure CommonAdvice(Outcome: LongInt);
begin
  case Outcome of
    QKRN_STATUS_NO_WINDOW:
      Say('the host is not running (or runs as another user): start it, then register again');
    QKRN_STATUS_SEND_FAILED:
      Say('the host''s window is gone or refused the message: restart the host, or run both ' +
        'at the same level; register again');
    QKRN_STATUS_BAD_ARGUMENT:
      Say('a fault in this program: fix the call');
  else
    Say('see docs/threads.md');
  end;
end;

{ RegisterToQK; True when the gated calls will now send. }
function Register: Boolean;
var
  Reg: QkrnRegisterRecord;
  Outcome: LongInt;
begin
  FillChar(Reg, SizeOf(Reg), 0); { its layout is agreed with the host }
  RegisterToQK(@Reg);
  Outcome := Report;
  Result := (Outcome = QKRN_STATUS_ANSWERED) or (Outcome = QKRN_STATUS_TIMED_OUT);
  if Outcome = QKRN_STATUS_ANSWERED then
    Say('registered')
  else if Outcome = QKRN_STATUS_TIMED_OUT then
    Say('the host is slow, but the request reached it: the gate is open')
  else
    CommonAdvice(Outcome);
end;

{ The steps of the session; each returns its call's outcome. }
function Swipe: LongInt;
var
  Card: QkrnCardRecord;
begin
  FillChar(Card, SizeOf(Card), 0);
  QkrnPutText(Card.scard, SizeOf(Card.scard), CardNumber);
  BrushCardInfoToQK(@Card);
  Result := Report;
  if Result = QKRN_STATUS_ANSWERED then
    Say('card swipe taken by the host');
  if Result = QKRN_STATUS_TIMED_OUT then
    Say('the host may still book this swipe: not repeated; ask the host before swiping again');
end;

function Activation: LongInt;
var
  Act: QkrnActivationRecord;
  Name: UnicodeString;
  Whose: string;
begin
  FillChar(Act, SizeOf(Act), 0);
  QkrnPutText(Act.cbIDCard, SizeOf(Act.cbIDCard), CardNumber);
  QkrnPutText(Act.sCardID, SizeOf(Act.sCardID), CardNumber);
  GetActivation(@Act);
  Result := Report;
  if Result = QKRN_STATUS_ANSWERED then
  begin
    { item2 is the holder's name. }
    Name := QkrnGetText(Act.item2, SizeOf(Act.item2));
    if Name = Holder then
      Whose := 'the expected holder'
    else
      Whose := 'another holder';
    WriteLn('  -> card ', QkrnGetText(Act.sCardID, SizeOf(Act.sCardID)), ', holder ', Name,
      ' (', Whose, ')');
  end;
  if Result = QKRN_STATUS_NO_REPLY then
    Say('no answer came back: check the rights on HKLM\Software\Brivane\qkrnEx');
  if Result = QKRN_STATUS_TIMED_OUT then
    Say('no answer in time: a query may be asked again later');
end;

function Members: LongInt;
var
  Small: array[0..15] of AnsiChar;
  List: RawByteString;
  Len, Answer: LongInt;
begin
  Len := 0;
  Answer := GetMember(@Small, SizeOf(Small), @Len);
  Result := Report;
  if Result = QKRN_STATUS_BUFFER_TOO_SMALL then
  begin
    { The list is consumed; ask again with room for all of it. }
    WriteLn('  -> the list needs ', Len, ' bytes: asking again with room for it');
    SetLength(List, Len);
    Answer := GetMember(Pointer(List), Len, @Len);
    Result := Report;
  end
  else
    SetString(List, PAnsiChar(@Small[0]), Len);
  if (Result = QKRN_STATUS_ANSWERED) and (Answer = QKRN_MEMBER_COPIED) then
    WriteLn('  -> member list: ', QkrnFromGbk(Copy(List, 1, Len)))
  else if Result = QKRN_STATUS_ANSWERED then
    Say(Format('the host answered %d: no list', [Answer]));
  if Result = QKRN_STATUS_NO_MEMBER_FILE then
    Say('the host left no mem.dat: check that it may write to this program''s folder');
  if Result = QKRN_STATUS_TIMED_OUT then
    Say('no answer in time: ask again later');
end;

{ A step, and what every step gets: a refused call registers again and is
  made once more. }
function Step(Run: TStep): Boolean;
var
  Outcome: LongInt;
begin
  Outcome := Run;
  if Outcome = QKRN_STATUS_NOT_REGISTERED then
  begin
    Say('not registered: registering again');
    if not Register then
    begin
      Result := False;
      Exit;
    end;
    Outcome := Run;
  end;
  if (Outcome = QKRN_STATUS_NO_WINDOW) or (Outcome = QKRN_STATUS_SEND_FAILED) or
     (Outcome = QKRN_STATUS_BAD_ARGUMENT) then
    CommonAdvice(Outcome);
  Result := Outcome = QKRN_STATUS_ANSWERED;
end;

var
  Answered: Boolean;
begin
  WriteLn('holder ', Holder, ', card ', CardNumber);
  Answered := Register;
  Answered := Step(Swipe) and Answered;
  Answered := Step(Activation) and Answered;
  Answered := Step(Members) and Answered;
  if Answered then
    WriteLn('session complete')
  else
    WriteLn('session incomplete');
  if not Answered then
    ExitCode := 1;
end.
