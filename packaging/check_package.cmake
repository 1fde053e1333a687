# Read by cpack before it builds the package: refuses a build folder that
# would give a package with wrong paths or without the dialog.
if(CPACK_MOSSWICK_PROBLEMS)
  message(FATAL_ERROR "mosswick: cannot build the package: ${CPACK_MOSSWICK_PROBLEMS}")
endif()
