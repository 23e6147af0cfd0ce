# orvica_add_catalogues(<target> <file.ts>...): compiles Qt translation
# catalogues with lrelease into .qm files beside the programs (which look them
# up in their own folder) and builds them under the custom target <target>.
function(orvica_add_catalogues target)
  set_source_files_properties(${ARGN} PROPERTIES OUTPUT_LOCATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  qt5_add_translation(qm_files ${ARGN})
  add_custom_target(${target} ALL DEPENDS ${qm_files})
endfunction()
