# The images that ship are linked by the win32 thread model: no winpthreads
# in them. The build's images still have their symbols, so a pthread_
# function linked in would show (a stripped one would show only through
# its imports, which the package's PE check reads).
if(WIN32)
  find_program(QK_NM NAMES i686-w64-mingw32-nm nm)
  if(QK_NM)
    foreach(_t qkRN qkWrtLog qkCaller memtool)
      add_test(NAME thread_model.win32.${_t}
        COMMAND sh -c "\"$1\" \"$2\" | grep -q ' _GetWrtLogFuncPointer@4\\| _main\\| _DllMain@12' && ! \"$1\" \"$2\" | grep -q ' _pthread_'"
          sh ${QK_NM} $<TARGET_FILE:${_t}>)
    endforeach()
  endif()
endif()
