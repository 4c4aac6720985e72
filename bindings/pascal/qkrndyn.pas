{ qkRN.dll for Delphi and Free Pascal callers that must start without it:
  the same declarations as the unit qkrn (qkrn_decl.inc), but the exports
  are bound with LoadLibrary and GetProcAddress on first use, so the
  program starts whether or not qkRN.dll and the host's qkWrtLog.dll are
  there, and can say which one is missing.

    if not QkrnLoad then
      ShowMessage(QkrnLoadError)        (names qkRN.dll, qkWrtLog.dll or the folder)
    else
      Answer := BrushCardInfoToQK(@Card);

  - QkrnLoad(Path) loads qkRN.dll from a full path (by default beside the
    program) with LOAD_WITH_ALTERED_SEARCH_PATH, so that the system finds
    qkWrtLog.dll beside qkRN.dll, also when that is another folder than the
    program's. It returns False with the reason in QkrnLoadError.
  - The first call of an export loads the library the same way when
    QkrnLoad has not, and binds that export. When the library cannot be
    loaded, or has no such export (an older qkRN.dll without
    GetLastCallStatus), the call raises EQkrnLoadError, whose message names
    what is missing and gives the system's error; nothing is called then.
  - QkrnHasExport tells beforehand whether the loaded library has an export.
  - Any thread may load and call; loading happens once.

  The unit compiles as qkrn does (Delphi 7 to the latest, Free Pascal); it
  needs qkrn.inc, qkrn_decl.inc and qkrn_body.inc beside it. }
unit qkrndyn;

{$I qkrn.inc}
{$DEFINE QKRN_DYNAMIC}

interface

uses
  Windows, SysUtils;

{$I qkrn_decl.inc}

type
  { Raised by an export that cannot be called: the library did not load or
    lacks the export. What names the file or export, Code is the system's
    error code. }
  EQkrnLoadError = class(Exception)
  public
    What: string;
    Code: DWORD;
    constructor CreateFor(const AWhat, AMessage: string; ACode: DWORD);
  end;

{ Loads qkRN.dll from Path ('' for the folder of the program's executable);
  a relative path is made full from the current folder first. True when
  it is loaded (also when it was already); False, with the reason in
  QkrnLoadError, when not. }
function QkrnLoad(const Path: string = ''): Boolean;
{ Why the last load failed, '' after a load that worked:
    qkRN.dll was not found: <path> ...
    qkWrtLog.dll, which qkRN.dll needs, was not found beside <folder> ...
    qkRN.dll (<path>) could not be loaded: error N: <system text> }
function QkrnLoadError: string;
function QkrnLoaded: Boolean;
{ The full path that was loaded, '' when none. }
function QkrnLoadedPath: string;
{ True when the loaded library has the export (False when none is loaded). }
function QkrnHasExport(const Name: AnsiString): Boolean;
{ Frees the library; the next call of an export loads it again. No export
  may be running on another thread then. }
procedure QkrnUnload;

implementation

{$I qkrn_body.inc}

const
  LoadWithAlteredSearchPath = $00000008;
  ErrorModNotFound = 126;
  ErrorProcNotFound = 127;

  { The exports, by the index each stub below binds. }
  ExportCount = 21;
  ExportNames: array[0..ExportCount - 1] of PAnsiChar = (
    'RegisterToQK', 'BrushCardInfoToQK', 'NonlicetUserInfoToQK', 'SMControl',
    'AddMember', 'ActivationCard', 'GetOnline', 'GetSomeThing', 'BrushSecond',
    'qkhcbAddCharge', 'AppUpMachine', 'AppDownMachine', 'SetScanServerIP',
    'AIOBrushCard', 'AIOBrushSecond', 'SetPoliceCenterInfo', 'GetActivation',
    'qkhcbGetSomeStr', 'GetDATAttr', 'GetMember', 'GetLastCallStatus');

var
  Lock: TRTLCriticalSection;
  Module: HMODULE = 0;
  ModulePath: string = '';
  LastError: string = '';
  LastWhat: string = '';
  LastCode: DWORD = 0;
  Procs: array[0..ExportCount - 1] of Pointer;

constructor EQkrnLoadError.CreateFor(const AWhat, AMessage: string; ACode: DWORD);
begin
  inherited Create(AMessage);
  What := AWhat;
  Code := ACode;
end;

function SystemText(Code: DWORD): string;
begin
  Result := 'error ' + IntToStr(Code) + ': ' + Trim(SysErrorMessage(Code));
end;

function DefaultPath: string;
begin
  Result := ExtractFilePath(ParamStr(0)) + QKRN_DLL;
end;

procedure Fail(const What, Message: string; Code: DWORD);
begin
  LastWhat := What;
  LastError := Message;
  LastCode := Code;
end;

{ Loads under the lock. }
function LoadLocked(const Path: string): Boolean;
var
  Full, Folder: string;
  Code: DWORD;
  M: HMODULE;
begin
  Result := Module <> 0;
  if Result then
    Exit;
  if Path = '' then
    Full := DefaultPath
  else
    Full := ExpandFileName(Path);
  M := LoadLibraryEx(PChar(Full), 0, LoadWithAlteredSearchPath);
  if M = 0 then
  begin
    Code := GetLastError;
    Folder := ExtractFilePath(Full);
    if not FileExists(Full) then
      Fail(QKRN_DLL, QKRN_DLL + ' was not found: ' + Full + ' (' + SystemText(Code) + ')', Code)
    else if (Code = ErrorModNotFound) and not FileExists(Folder + QKRN_WRTLOG_DLL) then
      Fail(QKRN_WRTLOG_DLL, QKRN_WRTLOG_DLL + ', which ' + QKRN_DLL +
        ' needs, was not found beside it in ' + Folder + ' (' + SystemText(Code) +
        '); put the host''s ' + QKRN_WRTLOG_DLL + ' there', Code)
    else
      Fail(QKRN_DLL, QKRN_DLL + ' (' + Full + ') could not be loaded: ' + SystemText(Code), Code);
    Exit;
  end;
  Module := M;
  ModulePath := Full;
  FillChar(Procs, SizeOf(Procs), 0);
  Fail('', '', 0);
  Result := True;
end;

function QkrnLoad(const Path: string): Boolean;
begin
  EnterCriticalSection(Lock);
  try
    Result := LoadLocked(Path);
  finally
    LeaveCriticalSection(Lock);
  end;
end;

function QkrnLoadError: string;
begin
  EnterCriticalSection(Lock);
  try
    Result := LastError;
  finally
    LeaveCriticalSection(Lock);
  end;
end;

function QkrnLoaded: Boolean;
begin
  Result := Module <> 0;
end;

function QkrnLoadedPath: string;
begin
  EnterCriticalSection(Lock);
  try
    Result := ModulePath;
  finally
    LeaveCriticalSection(Lock);
  end;
end;

function QkrnHasExport(const Name: AnsiString): Boolean;
begin
  EnterCriticalSection(Lock);
  try
    Result := (Module <> 0) and (GetProcAddress(Module, PAnsiChar(Name)) <> nil);
  finally
    LeaveCriticalSection(Lock);
  end;
end;

procedure QkrnUnload;
begin
  EnterCriticalSection(Lock);
  try
    if Module <> 0 then
      FreeLibrary(Module);
    Module := 0;
    ModulePath := '';
    FillChar(Procs, SizeOf(Procs), 0);
  finally
    LeaveCriticalSection(Lock);
  end;
end;

{ The address of export Index: the library loaded and the export bound on
  first use. EQkrnLoadError when either fails. }
function Bind(Index: Integer): Pointer;
var
  What, Message: string;
  Code: DWORD;
begin
  Result := Procs[Index];
  if Result <> nil then
    Exit;
  EnterCriticalSection(Lock);
  try
    if LoadLocked('') then
    begin
      Result := GetProcAddress(Module, ExportNames[Index]);
      if Result = nil then
      begin
        Code := GetLastError;
        if Code = 0 then
          Code := ErrorProcNotFound;
        What := string(ExportNames[Index]);
        Message := QKRN_DLL + ' (' + ModulePath + ') has no export ' + What + ' (' +
          SystemText(Code) + ')';
      end
      else
        Procs[Index] := Result;
    end
    else
    begin
      What := LastWhat;
      Message := LastError;
      Code := LastCode;
    end;
  finally
    LeaveCriticalSection(Lock);
  end;
  if Result = nil then
    raise EQkrnLoadError.CreateFor(What, Message, Code);
end;

type
  TRecordExport = function(Rec: Pointer): LongInt; stdcall;
  TMemberExport = function(Buffer: Pointer; Capacity: LongInt; Length: PLongInt): LongInt; stdcall;

function RegisterToQK(Rec: Pointer): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(0))(Rec);
end;

function BrushCardInfoToQK(Rec: PQkrnCardRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(1))(Rec);
end;

function NonlicetUserInfoToQK(Rec: PQkrnNonlicetUserRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(2))(Rec);
end;

function SMControl(Rec: PQkrnControlRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(3))(Rec);
end;

function AddMember(Rec: PQkrnAddMemberRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(4))(Rec);
end;

function ActivationCard(Rec: PQkrnCardRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(5))(Rec);
end;

function GetOnline(Rec: PQkrnOnlineRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(6))(Rec);
end;

function GetSomeThing(Rec: PQkrnSomeThingRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(7))(Rec);
end;

function BrushSecond(Rec: PQkrnBrushSecondRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(8))(Rec);
end;

function qkhcbAddCharge(Rec: PQkrnChargeRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(9))(Rec);
end;

function AppUpMachine(Rec: PQkrnAppUpRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(10))(Rec);
end;

function AppDownMachine(Rec: PQkrnCardRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(11))(Rec);
end;

function SetScanServerIP(Rec: PQkrnScanServerRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(12))(Rec);
end;

function AIOBrushCard(Rec: PQkrnCardRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(13))(Rec);
end;

function AIOBrushSecond(Rec: PQkrnAioSecondRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(14))(Rec);
end;

function SetPoliceCenterInfo(Rec: PQkrnPoliceCenterRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(15))(Rec);
end;

function GetActivation(Rec: PQkrnActivationRecord): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(16))(Rec);
end;

function qkhcbGetSomeStr(Buffer: PQkrnTextQueryBuffer): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(17))(Buffer);
end;

function GetDATAttr(Buffer: PQkrnAttrBuffer): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(18))(Buffer);
end;

function GetMember(Buffer: Pointer; Capacity: LongInt; Length: PLongInt): LongInt; stdcall;
begin
  Result := TMemberExport(Bind(19))(Buffer, Capacity, Length);
end;

function GetLastCallStatus(Status: PQkrnCallStatus): LongInt; stdcall;
begin
  Result := TRecordExport(Bind(20))(Status);
end;

initialization
  InitializeCriticalSection(Lock);

finalization
  QkrnUnload;
  DeleteCriticalSection(Lock);

end.
