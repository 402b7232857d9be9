# Runs inside `cmake --install` (variables set by cmake/install.cmake): writes the desktop entry
# for the prefix being installed to and installs it into share/applications.
foreach(dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${FORGE_INSTALL_${dir}}")
    set(${dir} "${FORGE_INSTALL_${dir}}")
  else()
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${FORGE_INSTALL_${dir}}")
  endif()
endforeach()

# The program as one quoted argument of Exec: inside the quotes \ " ` $ take a backslash, % is
# doubled (field codes), and every backslash is doubled once more for the entry's string value.
set(exec "${BINDIR}/tolvara-forge-launcher")
string(REPLACE "\\" "\\\\" exec "${exec}")
foreach(char "\"" "`" "$")
  string(REPLACE "${char}" "\\${char}" exec "${exec}")
endforeach()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
set(FORGE_DESKTOP_EXEC "\"${exec}\"")

configure_file("${FORGE_DESKTOP_TEMPLATE}" "${FORGE_DESKTOP_FILE}" @ONLY)
file(INSTALL DESTINATION "${DATADIR}/applications" TYPE FILE FILES "${FORGE_DESKTOP_FILE}")
