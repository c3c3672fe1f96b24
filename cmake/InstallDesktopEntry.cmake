# Writes the menu entry at install time, its Exec the installed program's
# absolute path, so that the entry starts it wherever the prefix is (a
# prefix off PATH included). Runs inside the install, where
# CMAKE_INSTALL_PREFIX is the prefix of this install (--prefix) and DESTDIR
# the staging root, which the entry does not name.
# In: VELMORA_DESKTOP_IN (the entry with @VELMORA_EXEC@), VELMORA_BINDIR and
# VELMORA_APPLICATIONS_DIR (absolute, or relative to the prefix).
foreach(dir VELMORA_BINDIR VELMORA_APPLICATIONS_DIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
set(program "${VELMORA_BINDIR}/velmora")
if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "The install path '${program}' holds a line break: no desktop entry can name it")
endif()

# The Exec value as menus read a desktop entry's Exec key: a path with a
# reserved character is quoted, with ", `, $ and \ escaped inside the quotes;
# % is doubled; then the file's own escape doubles every backslash.
set(exec "${program}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" VELMORA_EXEC "${exec}")

file(READ "${VELMORA_DESKTOP_IN}" entry)
string(CONFIGURE "${entry}" entry @ONLY)
get_filename_component(name "${VELMORA_DESKTOP_IN}" NAME)
string(REGEX REPLACE "\\.in$" "" name "${name}")
set(installed "${VELMORA_APPLICATIONS_DIR}/${name}")
message(STATUS "Installing: $ENV{DESTDIR}${installed}")
file(WRITE "$ENV{DESTDIR}${installed}" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}")
