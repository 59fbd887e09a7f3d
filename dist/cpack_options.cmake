# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the package's
# file times and its members' times are the build's one time.
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TARNWICK_SOURCE_DATE_EPOCH}")
