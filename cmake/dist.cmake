# velk_dist_folder(NAME target DIR dir PROGRAM files... DLL file FONTS files... NOTICES file
#                  [LIBRARIES files...] [DEPENDS targets...])
# A target, part of every build, that lays out DIR as a user gets it (the rule is cmake/lay-out-dist.sh's):
# the program's files, the thumbnail DLL, the codec libraries the program opens
# from its folder, fonts/ and the licence notices. Generator expressions work.
function(velk_dist_folder)
  cmake_parse_arguments(A "" "NAME;DIR;DLL;NOTICES" "PROGRAM;FONTS;LIBRARIES;DEPENDS" ${ARGN})
  set(args --dll ${A_DLL} --notices ${A_NOTICES})
  foreach(kind PROGRAM FONTS LIBRARIES)
    string(TOLOWER ${kind} flag)
    if(kind STREQUAL "LIBRARIES")
      set(flag library)
    endif()
    foreach(file IN LISTS A_${kind})
      list(APPEND args --${flag} ${file})
    endforeach()
  endforeach()
  add_custom_target(${A_NAME} ALL
    COMMAND bash ${VELK_ROOT}/cmake/lay-out-dist.sh ${A_DIR} ${args}
    COMMENT "Laying out ${A_DIR}" VERBATIM)
  if(A_DEPENDS)
    add_dependencies(${A_NAME} ${A_DEPENDS})
  endif()
endfunction()
