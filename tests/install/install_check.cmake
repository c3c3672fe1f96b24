# Installs the build into a fresh prefix (cmake --install) and checks the
# tree: the program, its data, a desktop entry and AppStream metadata that
# validate, and the icon the entry names in the hicolor theme.
# -DBUILD_DIR= -DPREFIX= -DDESKTOP_FILE_VALIDATE= -DAPPSTREAMCLI=
foreach(tool DESKTOP_FILE_VALIDATE APPSTREAMCLI)
  if(NOT ${tool})
    message(FATAL_ERROR "${tool} is missing: scripts/setup installs desktop-file-utils and appstream")
  endif()
endforeach()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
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
  string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec "${exec}")
  string(REGEX REPLACE "^Icon=" "" icon "${icon}")
  if(NOT EXISTS ${PREFIX}/bin/${exec})
    string(APPEND problems "\n  the desktop entry starts '${exec}', which is not in ${PREFIX}/bin")
  endif()
  file(GLOB_RECURSE icons ${PREFIX}/share/icons/hicolor/scalable/apps/${icon}.svg
    ${PREFIX}/share/icons/hicolor/*/apps/${icon}.png)
  if(NOT icon OR NOT icons)
    string(APPEND problems "\n  the icon '${icon}' of the desktop entry is not in the hicolor theme")
  endif()
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${desktop} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR output MATCHES "error:|warning:")
    string(APPEND problems "\n  desktop-file-validate: ${output}")
  endif()
endif()
if(EXISTS ${metainfo})
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${metainfo} RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(APPEND problems "\n  appstreamcli validate: ${output}")
  endif()
endif()

if(problems)
  message(FATAL_ERROR "The installed tree in ${PREFIX} is not complete:${problems}")
endif()
message(STATUS "Installed and checked: ${PREFIX}")
