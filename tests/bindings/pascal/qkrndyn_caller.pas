{ A Pascal caller of qkRN.dll through the unit qkrndyn (exports bound on
  first use), run by tests/bindings/loader_test.cpp under Wine from folders
  that hold both DLLs, one of them, or a qkRN.dll without an export.
    qkrndyn_caller [PATH]
  With PATH it loads qkRN.dll from there with QkrnLoad ("load: ok" or
  "load: failed: <why>", exit status 3); without, the first call loads it
  from beside the program. Then one line per call and the calls' status; a
  call that cannot be made prints "raised [<what>] <code>: <message>" (exit
  status 4). }
program qkrndyn_caller;

{$MODE DELPHI}

uses
  SysUtils, qkrndyn;

var
  Reg: QkrnRegisterRecord;
  Attr: QkrnAttrBuffer;
  Status: QkrnCallStatus;
begin
  FillChar(Reg, SizeOf(Reg), 0);
  FillChar(Attr, SizeOf(Attr), 0);
  if ParamCount > 0 then
  begin
    if not QkrnLoad(ParamStr(1)) then
    begin
      WriteLn('load: failed: ', QkrnLoadError);
      if QkrnLoaded then
        WriteLn('loaded after a failure');
      Halt(3);
    end;
    WriteLn('load: ok');
  end;
  try
    WriteLn('RegisterToQK: result ', RegisterToQK(@Reg));
    WriteLn('GetDATAttr: result ', GetDATAttr(@Attr));
    if QkrnLastCallStatus(Status) then
      Write('status: 0 ')
    else
      Write('status: 1 ');
    WriteLn(Status.outcome, ' ', PAnsiChar(@Status.exportName));
  except
    on E: EQkrnLoadError do
    begin
      WriteLn('raised [', E.What, '] ', E.Code, ': ', E.Message);
      Halt(4);
    end;
  end;
  QkrnUnload;
  Halt(0);
end.
