# Installs the build into a fresh prefix (cmake --install) and checks the
# tree: the program, its data, a desktop entry that starts the installed
# program by its path and AppStream metadata that validate, the icon the
# entry names in the hicolor theme, and the shared folder with its group and
# rights. A second install, staged under DESTDIR into a prefix with a blank
# and a dollar sign, checks the entry's quoting and the shared folder below
# DESTDIR; the shared folder's step alone, run as a user without root, makes
# what it may, says what to run as root and never fails.
# -DBUILD_DIR= -DPREFIX= -DDESKTOP_FILE_VALIDATE= -DAPPSTREAMCLI=
cmake_minimum_required(VERSION 3.25)
foreach(tool DESKTOP_FILE_VALIDATE APPSTREAMCLI)
  if(NOT ${tool})
    message(FATAL_ERROR "${tool} is missing: scripts/setup installs desktop-file-utils and appstream")
  endif()
endforeach()

# The program of a desktop entry's Exec line: the first word, or the quoted
# string with its escapes undone (the file's own escape first).
function(desktop_exec_program desktop out)
  file(STRINGS ${desktop} exec REGEX "^Exec=")
  string(REGEX REPLACE "^Exec=" "" exec "${exec}")
  string(REPLACE "\\\\" "\\" exec "${exec}")
  if(exec MATCHES "^\"(([^\"\\\\]|\\\\.)*)\"")
    string(REGEX REPLACE "\\\\(.)" "\\1" program "${CMAKE_MATCH_1}")
  else()
    string(REGEX REPLACE " .*" "" program "${exec}")
  endif()
  set(${out} "${program}" PARENT_SCOPE)
endfunction()

# Group and rights of a folder, as "group mode".
function(group_and_mode folder out)
  execute_process(COMMAND stat -c "%G %a" ${folder} OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(validate_desktop desktop)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${desktop} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR output MATCHES "error:|warning:")
    set(problems "${problems}\n  desktop-file-validate ${desktop}: ${output}" PARENT_SCOPE)
  endif()
endfunction()

# The shared folder goes into the prefix here, not into the system's /var/lib.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR VELMORA_SHARED_ROOT=${PREFIX}/var/lib
  ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${PREFIX} failed (${result})")
endif()

set(id org.tarvik.Velmora)
set(desktop ${PREFIX}/share/applications/${id}.desktop)
set(metainfo ${PREFIX}/share/metainfo/${id}.metainfo.xml)
set(problems "")
foreach(file bin/velmora share/velmora/TipsOfTheDay.txt share/velmora/IgnoredWords.txt
    share/applications/${id}.desktop share/metainfo/${id}.metainfo.xml)
  if(NOT EXISTS ${PREFIX}/${file})
    string(APPEND problems "\n  ${file} is not installed")
  endif()
endforeach()
# Every help page the build puts beside the program.
file(GLOB pages RELATIVE ${BUILD_DIR}/bin/help ${BUILD_DIR}/bin/help/*)
if(NOT pages)
  string(APPEND problems "\n  the build has no help pages in ${BUILD_DIR}/bin/help")
endif()
foreach(page ${pages})
  if(NOT EXISTS ${PREFIX}/share/velmora/help/${page})
    string(APPEND problems "\n  help page ${page} is not installed")
  endif()
endforeach()

# The entry starts the installed program and shows an icon of the theme.
if(EXISTS ${desktop})
  file(STRINGS ${desktop} exec REGEX "^Exec=")
  file(STRINGS ${desktop} icon REGEX "^Icon=")
  string(REGEX REPLACE "^Icon=" "" icon "${icon}")
  desktop_exec_program(${desktop} program)
  if(NOT program STREQUAL "${PREFIX}/bin/velmora" OR IS_DIRECTORY "${program}" OR NOT EXISTS "${program}")
    string(APPEND problems "\n  the desktop entry starts '${program}', not the installed ${PREFIX}/bin/velmora")
  else()
    execute_process(COMMAND test -x "${program}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      string(APPEND problems "\n  the desktop entry's program ${program} is not executable")
    endif()
  endif()
  file(GLOB_RECURSE icons ${PREFIX}/share/icons/hicolor/scalable/apps/${icon}.svg
    ${PREFIX}/share/icons/hicolor/*/apps/${icon}.png)
  if(NOT icon OR NOT icons)
    string(APPEND problems "\n  the icon '${icon}' of the desktop entry is not in the hicolor theme")
  endif()
  validate_desktop(${desktop})
endif()
if(EXISTS ${metainfo})
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${metainfo} RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(APPEND problems "\n  appstreamcli validate: ${output}")
  endif()
endif()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(shared "${PREFIX}/var/lib/Velmora Shared")
group_and_mode("${shared}" found)
if(uid STREQUAL "0")
  set(expected "users 2775")
else()
  string(REGEX REPLACE " .*" " 2775" expected "${found}")
endif()
if(NOT found STREQUAL expected)
  string(APPEND problems "\n  the shared folder ${shared} is '${found}', not '${expected}'")
endif()

# Staged for a package: the entry names the final path, quoted; the shared
# folder is made below DESTDIR.
set(stage ${PREFIX}-stage)
set(final "/opt/Velmora $Test")
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=VELMORA_SHARED_ROOT DESTDIR=${stage}
  ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${final}
  RESULT_VARIABLE result OUTPUT_QUIET)
set(staged "${stage}${final}/share/applications/${id}.desktop")
if(NOT result EQUAL 0)
  string(APPEND problems "\n  cmake --install with DESTDIR=${stage} failed (${result})")
elseif(NOT EXISTS "${staged}")
  string(APPEND problems "\n  ${staged} is not installed")
else()
  file(STRINGS "${staged}" exec REGEX "^Exec=")
  if(NOT exec STREQUAL "Exec=\"/opt/Velmora \\\\$Test/bin/velmora\"")
    string(APPEND problems "\n  the staged desktop entry has '${exec}'")
  endif()
  desktop_exec_program("${staged}" program)
  if(NOT program STREQUAL "${final}/bin/velmora" OR NOT EXISTS "${stage}${program}")
    string(APPEND problems "\n  the staged desktop entry starts '${program}', not ${final}/bin/velmora")
  endif()
  validate_desktop("${staged}")
  group_and_mode("${stage}/var/lib/Velmora Shared" found)
  if(NOT found STREQUAL expected)
    string(APPEND problems "\n  the staged shared folder is '${found}', not '${expected}'")
  endif()
endif()

# The shared folder's step without root: made where it may be (a staging
# folder of the user's), else not; the command to run as root is said; the
# step succeeds either way.
if(uid STREQUAL "0")
  set(userstage ${PREFIX}-user)
  file(REMOVE_RECURSE ${userstage})
  file(MAKE_DIRECTORY ${userstage}/locked)
  execute_process(COMMAND chown nobody ${userstage})
  execute_process(COMMAND id -g nobody OUTPUT_VARIABLE nobodygid OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND id -gn nobody OUTPUT_VARIABLE nobodygroup OUTPUT_STRIP_TRAILING_WHITESPACE)
  foreach(case "${userstage}|/var/lib|2775" "|${userstage}/locked|")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 destdir)
    list(GET case 1 root)
    list(GET case 2 mode)
    execute_process(COMMAND setpriv --reuid=nobody --regid=${nobodygid} --clear-groups
      ${CMAKE_COMMAND} -E env DESTDIR=${destdir} VELMORA_SHARED_ROOT=${root}
      ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/InstallSharedFolder.cmake
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(folder "${destdir}${root}/Velmora Shared")
    group_and_mode("${folder}" found)
    if(NOT result EQUAL 0)
      string(APPEND problems "\n  the shared folder's step failed without root (${result}): ${output}")
    endif()
    if(NOT output MATCHES "install -d -g users -m 2775 '${root}/Velmora Shared'")
      string(APPEND problems "\n  without root, the step does not say what to run as root: ${output}")
    endif()
    if(mode AND NOT found STREQUAL "${nobodygroup} ${mode}")
      string(APPEND problems "\n  without root, ${folder} is '${found}', not '${nobodygroup} ${mode}'")
    elseif(NOT mode AND EXISTS "${folder}")
      string(APPEND problems "\n  without root, ${folder} was made in a folder of root")
    endif()
  endforeach()
endif()

if(problems)
  message(FATAL_ERROR "The installed tree in ${PREFIX} is not complete:${problems}")
endif()
message(STATUS "Installed and checked: ${PREFIX}")
