#!/bin/sh
# Compiler and linker launcher of the images that ship (qkRN.dll, the
# stand-in qkWrtLog.dll, qkCaller.exe, memtool.exe): runs the win32 thread
# model's driver of the same mingw-w64 gcc in place of the posix one the
# Windows build is configured with, so that these images carry no
# winpthreads. Anything else (ar, windres) runs as given.
#   win32-thread-model.sh COMMAND ARGS...
command=$1
shift
case $command in
  *-posix)
    model=${command%-posix}-win32
    if ! command -v "$model" >/dev/null 2>&1; then
      echo "win32-thread-model.sh: $model is missing (Debian: g++-mingw-w64-i686-win32)" >&2
      exit 127
    fi
    exec "$model" "$@"
    ;;
  *) exec "$command" "$@" ;;
esac
