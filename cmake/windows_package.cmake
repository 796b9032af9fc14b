# Windows: cmake --install and the zip that `cpack` makes in the build
# folder hold tabfunc.exe, the manual as plain text (from groff, else its
# source), the example tables and the licence, all at the top but the
# examples.
find_program(TABFUNC_GROFF groff)
if(TABFUNC_GROFF)
  set(tabfunc_manual ${CMAKE_CURRENT_BINARY_DIR}/tabfunc.txt)
  # UTF-8 text (the manual writes n²); -P-cbou: no terminal sequences,
  # bold, overstrike or underline.
  add_custom_command(
    OUTPUT ${tabfunc_manual}
    COMMAND ${TABFUNC_GROFF} -man -Tutf8 -P-cbou
            ${CMAKE_CURRENT_SOURCE_DIR}/doc/tabfunc.1 > ${tabfunc_manual}
    DEPENDS doc/tabfunc.1
    VERBATIM)
  add_custom_target(tabfunc_manual_text ALL DEPENDS ${tabfunc_manual})
  # Made with the program, which is all that cmake --install may follow.
  add_dependencies(tabfunc tabfunc_manual_text)
else()
  set(tabfunc_manual ${CMAKE_CURRENT_SOURCE_DIR}/doc/tabfunc.1)
endif()
install(TARGETS tabfunc RUNTIME DESTINATION .)
install(FILES ${tabfunc_manual} README.md DESTINATION .)
foreach(licence LICENSE LICENSE.txt COPYING)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${licence})
    install(FILES ${licence} DESTINATION .)
  endif()
endforeach()
install(FILES examples/first.txt examples/second.txt examples/plot.gp
        DESTINATION examples)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME
    "tabfunc-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}")
