# The PE check of the release's images, tools/pecheck/pecheck.py: the
# package test runs it over every PE file of the package. Here, in the
# native tier, its own tests (pecheck.planted): the table it makes from
# mingw-w64's headers, and small images planted with one fault each, built
# with the cross compiler from tests/pecheck/planted/, each of which must
# fail with its rule's message while the reference image passes.
if(NOT WIN32)
  find_program(QK_PYTHON3 python3)
  find_program(QK_MINGW_WIN32_CC i686-w64-mingw32-gcc-win32)
  find_program(QK_MINGW_WIN32_CXX i686-w64-mingw32-g++-win32)
  find_program(QK_MINGW_DLLTOOL i686-w64-mingw32-dlltool)
  set(QK_MINGW_HEADERS /usr/share/mingw-w64/include CACHE PATH "mingw-w64's Windows headers")
  if(QK_PYTHON3 AND QK_MINGW_WIN32_CC AND QK_MINGW_WIN32_CXX AND QK_MINGW_DLLTOOL
     AND EXISTS ${QK_MINGW_HEADERS}/windows.h)
    set(_pc ${CMAKE_SOURCE_DIR}/tools/pecheck/pecheck.py)
    set(_src ${CMAKE_SOURCE_DIR}/tests/pecheck/planted)
    set(_out ${CMAKE_BINARY_DIR}/pecheck)
    file(MAKE_DIRECTORY ${_out}/planted)

    add_custom_command(OUTPUT ${_out}/winver-table.txt
      COMMAND ${QK_PYTHON3} ${_pc} table ${QK_MINGW_HEADERS} -o ${_out}/winver-table.txt
      DEPENDS ${_pc}
      COMMENT "Minimum Windows versions from mingw-w64's headers" VERBATIM)

    # The flags of a sound image; each planted image changes one thing.
    set(_sound -O1 -s -static-libgcc -Wl,--no-insert-timestamp -Wl,--no-seh
        -Wl,--dynamicbase -Wl,--nxcompat)
    set(_planted)
    # qk_planted(<file> <compiler> <source> <flags>...)
    function(qk_planted file compiler source)
      add_custom_command(OUTPUT ${_out}/planted/${file}
        COMMAND ${compiler} ${_src}/${source} ${ARGN} -o ${_out}/planted/${file}
        DEPENDS ${_src}/${source} ${_out}/planted/libnowhere.a
        VERBATIM)
      set(_planted ${_planted} ${_out}/planted/${file} PARENT_SCOPE)
    endfunction()
    add_custom_command(OUTPUT ${_out}/planted/libnowhere.a
      COMMAND ${QK_MINGW_DLLTOOL} -d ${_src}/nowhere.def -l libnowhere.a
      WORKING_DIRECTORY ${_out}/planted
      DEPENDS ${_src}/nowhere.def VERBATIM)

    set(_cc ${QK_MINGW_WIN32_CC})
    qk_planted(good.dll ${_cc} good.c -shared ${_sound})
    qk_planted(vista_import.dll ${_cc} vista_import.c -shared ${_sound})
    qk_planted(win8_import.exe ${_cc} win8_import.c ${_sound})
    qk_planted(unknown_import.dll ${_cc} unknown_import.c -shared ${_sound} -L${_out}/planted -lnowhere)
    qk_planted(subsystem_6.dll ${_cc} good.c -shared ${_sound} -Wl,--subsystem,windows:6.0)
    qk_planted(tls_read.dll ${_cc} tls_read.c -shared ${_sound})
    qk_planted(no_dynamicbase.dll ${_cc} good.c -shared ${_sound} -Wl,--disable-dynamicbase)
    qk_planted(no_relocs.exe ${_cc} plain.c ${_sound} -Wl,--disable-reloc-section)
    qk_planted(no_nx.dll ${_cc} good.c -shared ${_sound} -Wl,--disable-nxcompat)
    qk_planted(seh.dll ${_cc} good.c -shared -O1 -s -static-libgcc -Wl,--dynamicbase -Wl,--nxcompat)
    qk_planted(wx_section.dll ${_cc} wx_section.c -shared ${_sound})
    qk_planted(debug.dll ${_cc} good.c -shared -g -O1 -static-libgcc -Wl,--no-seh
               -Wl,--dynamicbase -Wl,--nxcompat)
    qk_planted(runtime.exe ${QK_MINGW_WIN32_CXX} runtime.cpp -O1 -s -shared-libgcc -Wl,--no-seh
               -Wl,--dynamicbase -Wl,--nxcompat)
    add_custom_target(pecheck_planted ALL DEPENDS ${_planted} ${_out}/winver-table.txt)

    add_test(NAME pecheck.planted
      COMMAND ${QK_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/pecheck/test_pecheck.py
              ${_out}/winver-table.txt ${CMAKE_SOURCE_DIR}/tools/pecheck/corrections.txt ${_out}/planted)
    set_tests_properties(pecheck.planted PROPERTIES TIMEOUT 120)
  else()
    message(STATUS "python3, the win32 mingw-w64 compilers or their headers missing: no test of the PE check")
  endif()
endif()
