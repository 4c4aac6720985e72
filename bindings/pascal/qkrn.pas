{ qkRN.dll for Delphi and Free Pascal callers: the exports imported when the
  program loads (see qkrndyn for binding them on first use instead).

  The declarations of qkrn.h (qkrn_decl.inc): the record sizes, one packed
  record per record of the header (the same names and field names, the same
  widths), the results of GetMember, the outcomes of GetLastCallStatus and
  the twenty-one exports. Texts are ANSI, code page 936 (GBK); the helpers
  put a string into a text field and read one back.

  - qkRN.dll is a 32-bit DLL: build the program for Win32 (i386); a Win64
    build stops at this unit.
  - Every export is stdcall and imported by its exact name. A program that
    uses this unit does not start when qkRN.dll or the qkWrtLog.dll it
    needs cannot be found: use qkrndyn where it must start without them.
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
  - Delphi 7 to the latest and Free Pascal: under Delphi 7 and 2007 the text
    helpers take WideString and AnsiString (qkrn.inc).

  Free Pascal: fpc -Twin32 -Pi386 (the unit switches to Delphi mode itself).
  Delphi: add the unit to a Win32 project; qkrn.inc, qkrn_decl.inc and
  qkrn_body.inc must be beside it. }
unit qkrn;

{$I qkrn.inc}

interface

uses
  Windows;

{$I qkrn_decl.inc}

implementation

{$I qkrn_body.inc}

end.
