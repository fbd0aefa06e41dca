# Fails while a picture the help document refers to was not built: every <img src="..."> of the
# document as the build turned it into PDF must name a PNG that lies beside it. The pictures come from
# panelshots at every build; a name in the document that panelshots does not render (or a picture it
# failed to write) would otherwise leave an empty frame in the PDF.
#
#   cmake -DDOC=<folder of the built document> -P CheckHelpPictures.cmake

if(NOT DOC)
    message(FATAL_ERROR "DOC names the folder of the built help document")
endif()

set(html "${DOC}/TarveloHelp.html")
if(NOT EXISTS "${html}")
    message(FATAL_ERROR "no built help document at ${html}")
endif()

file(READ "${html}" text)
string(REGEX MATCHALL "<img[^>]* src=\"[^\"]*\"" images "${text}")

set(count 0)
set(missing "")
foreach(tag IN LISTS images)
    string(REGEX REPLACE ".* src=\"([^\"]*)\"" "\\1" picture "${tag}")
    math(EXPR count "${count} + 1")

    set(file "${DOC}/${picture}")
    set(is_png FALSE)
    if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
        file(READ "${file}" signature LIMIT 8 HEX)
        if(signature STREQUAL "89504e470d0a1a0a")
            set(is_png TRUE)
        endif()
    endif()

    if(NOT is_png)
        list(APPEND missing "${picture}")
    endif()
endforeach()

if(count EQUAL 0)
    message(FATAL_ERROR "the help document refers to no pictures at all: ${html}")
endif()

if(missing)
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing "\n  " names)
    message(FATAL_ERROR "the help document refers to pictures that were not built:\n  ${names}")
endif()

message(STATUS "all ${count} pictures of the help document were built")
