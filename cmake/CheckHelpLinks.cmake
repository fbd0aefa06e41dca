# Fails while a link inside the help document leads nowhere: every href="#name" of the document (the
# table of contents, the references between chapters) must name an id="name" of the same document.
# A link without its target is silently dropped from the PDF, page number and all.
#
#   cmake -DHTML=<the document's HTML source> -P CheckHelpLinks.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT HTML OR NOT EXISTS "${HTML}")
    message(FATAL_ERROR "HTML names the help document's source (given: '${HTML}')")
endif()

file(READ "${HTML}" text)
string(REGEX MATCHALL "href=\"#[^\"]*\"" links "${text}")
string(REGEX MATCHALL " id=\"[^\"]*\"" anchors "${text}")

set(ids "")
foreach(anchor IN LISTS anchors)
    string(REGEX REPLACE " id=\"([^\"]*)\"" "\\1" id "${anchor}")
    list(APPEND ids "${id}")
endforeach()

set(count 0)
set(broken "")
foreach(link IN LISTS links)
    string(REGEX REPLACE "href=\"#([^\"]*)\"" "\\1" target "${link}")
    math(EXPR count "${count} + 1")
    if(NOT target IN_LIST ids)
        list(APPEND broken "#${target}")
    endif()
endforeach()

if(count EQUAL 0)
    message(FATAL_ERROR "the help document has no links at all: ${HTML}")
endif()

if(broken)
    list(REMOVE_DUPLICATES broken)
    list(JOIN broken "\n  " names)
    message(FATAL_ERROR "the help document links to places it does not have:\n  ${names}")
endif()

message(STATUS "all ${count} links of the help document lead to a place in it")
