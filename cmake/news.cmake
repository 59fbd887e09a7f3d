# The version and its date, read from NEWS.md, the one place they are
# written: its first "## VERSION (YYYY-MM-DD)" heading is the version the
# sources build. Included before project(), which takes the version.
#
# Sets TARNWICK_NEWS_VERSION and TARNWICK_RELEASE_DATE, and
# TARNWICK_NEWS_VERSIONS, TARNWICK_NEWS_DATES and TARNWICK_NEWS_ITEMS_<i>
# (the lines of version i's list) for every version, newest first.

set(news_file ${CMAKE_CURRENT_LIST_DIR}/../NEWS.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${news_file})
# One list element a line; a semicolon, CMake's list separator, stands as
# TARNWICK_SEMICOLON in the items until they are written out.
set(TARNWICK_SEMICOLON "<semicolon>")
file(READ ${news_file} news_text)
string(REPLACE ";" "${TARNWICK_SEMICOLON}" news_text "${news_text}")
string(REPLACE "\n" ";" news_lines "${news_text}")

set(TARNWICK_NEWS_VERSIONS)
set(TARNWICK_NEWS_DATES)
set(news_index -1)
foreach(line IN LISTS news_lines)
  if(line MATCHES "^## ")
    if(NOT line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
      message(FATAL_ERROR "NEWS.md: \"${line}\" is not a heading \"## VERSION (YYYY-MM-DD)\"")
    endif()
    list(APPEND TARNWICK_NEWS_VERSIONS ${CMAKE_MATCH_1})
    list(APPEND TARNWICK_NEWS_DATES ${CMAKE_MATCH_2})
    math(EXPR news_index "${news_index} + 1")
    set(TARNWICK_NEWS_ITEMS_${news_index})
  elseif(news_index GREATER_EQUAL 0 AND NOT line STREQUAL "")
    if(NOT line MATCHES "^(- |  )")
      message(FATAL_ERROR "NEWS.md: \"${line}\" is neither an item (\"- \") nor its next line")
    endif()
    string(REPLACE "${TARNWICK_SEMICOLON}" ";" text "${line}")
    string(LENGTH "${text}" length)
    if(length GREATER 76)
      message(FATAL_ERROR "NEWS.md: a line of ${length} characters, more than 76: \"${text}\"")
    endif()
    list(APPEND TARNWICK_NEWS_ITEMS_${news_index} "${line}")
  endif()
endforeach()
if(news_index LESS 0)
  message(FATAL_ERROR "NEWS.md holds no version heading")
endif()
list(GET TARNWICK_NEWS_VERSIONS 0 TARNWICK_NEWS_VERSION)
list(GET TARNWICK_NEWS_DATES 0 TARNWICK_RELEASE_DATE)

# "Sun, 13 Dec 2026 12:00:00 +0000" for a date: noon UTC, the time
# scripts/source-date-epoch.sh gives an unpacked source tarball.
function(tarnwick_rfc2822_date date out)
  string(REGEX MATCH "^([0-9]+)-0*([0-9]+)-(0*([0-9]+))$" _ "${date}")
  set(y ${CMAKE_MATCH_1})
  set(m ${CMAKE_MATCH_2})
  set(dd ${CMAKE_MATCH_3})
  set(d ${CMAKE_MATCH_4})
  # The day of the week by Sakamoto's method (0 is Sunday).
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} offset)
  set(yy ${y})
  if(m LESS 3)
    math(EXPR yy "${y} - 1")
  endif()
  math(EXPR dow "(${yy} + ${yy} / 4 - ${yy} / 100 + ${yy} / 400 + ${offset} + ${d}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${dow} day)
  list(GET months ${i} month)
  set(${out} "${day}, ${dd} ${month} ${y} 12:00:00 +0000" PARENT_SCOPE)
endfunction()
