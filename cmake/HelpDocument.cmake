# The help document, TarveloHelp.pdf: written in docs/help as HTML and CSS, with pictures of the
# panels that tools/panelshots renders from the program's own code, turned into PDF by weasyprint
# and shipped in the Resources folder of every format, where "?" opens it.
# Sanitizer builds check the code, not the shipped files: they leave the document out.
if(TARVELO_SANITIZE)
    return()
endif()

add_executable(panelshots "${CMAKE_CURRENT_SOURCE_DIR}/tools/panelshots/PanelShots.cpp")
# It runs the message loop for a while itself (menus open, refreshes arrive).
target_link_libraries(panelshots PRIVATE tarvelo_shared tarvelo_message_loop)

find_program(TARVELO_WEASYPRINT weasyprint)
if(NOT TARVELO_WEASYPRINT)
    message(WARNING "weasyprint was not found: the help document is not built (scripts/setup installs it)")
    return()
endif()

set(help_build "${CMAKE_BINARY_DIR}/help")
set(help_pdf "${help_build}/TarveloHelp.pdf")
file(GLOB help_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/docs/help/*")
file(GLOB_RECURSE help_factory_presets CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/factory/*")

# The pictures are rendered in a home of their own, so no user's settings or presets are read.
add_custom_command(
    OUTPUT "${help_pdf}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${help_build}/doc"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${CMAKE_CURRENT_SOURCE_DIR}/docs/help" "${help_build}/doc"
    COMMAND "${CMAKE_COMMAND}" -E env "HOME=${help_build}/home" "XDG_CONFIG_HOME=${help_build}/home/config"
            "XDG_DATA_HOME=${help_build}/home/data" $<TARGET_FILE:panelshots> "${help_build}/doc/images"
            "${CMAKE_CURRENT_SOURCE_DIR}/resources/factory"
    COMMAND "${TARVELO_WEASYPRINT}" -q "${help_build}/doc/TarveloHelp.html" "${help_pdf}"
    DEPENDS ${help_sources} ${help_factory_presets} panelshots
    COMMENT "Writing the help document"
    VERBATIM)
add_custom_target(TarveloHelp ALL DEPENDS "${help_pdf}")

tarvelo_ship_file_in_bundles("${help_pdf}" TarveloHelp)

if(TARVELO_BUILD_TESTS)
    # Every format carries the document in its Resources folder.
    add_test(NAME help_document_shipped
             COMMAND sh -c "for f in \"$0\" \"$1\" \"$2\"; do head -c 5 \"$f\" | grep -q '%PDF-' || { echo \"missing: $f\"; exit 1; }; done"
                     "$<TARGET_FILE_DIR:Tarvelo_VST3>/../Resources/TarveloHelp.pdf"
                     "$<TARGET_FILE_DIR:Tarvelo_LV2>/Resources/TarveloHelp.pdf"
                     "$<TARGET_FILE_DIR:Tarvelo_Standalone>/Resources/TarveloHelp.pdf")
    set_tests_properties(help_document_shipped PROPERTIES LABELS "tools")

    # Every picture the document shows was rendered by this build.
    add_test(NAME help_pictures_built
             COMMAND "${CMAKE_COMMAND}" -DDOC=${help_build}/doc -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckHelpPictures.cmake")
    set_tests_properties(help_pictures_built PROPERTIES LABELS "tools")

    # The pages hold together: no lone table rows, no heading apart from its table, no page left
    # half empty inside a chapter. The check lays the document out with weasyprint's own Python.
    file(STRINGS "${TARVELO_WEASYPRINT}" weasyprint_shebang LIMIT_COUNT 1)
    string(REGEX REPLACE "^#! *" "" weasyprint_python "${weasyprint_shebang}")
    add_test(NAME help_pages_hold_together
             COMMAND ${weasyprint_python} "${CMAKE_CURRENT_SOURCE_DIR}/tests/help/check_pages.py"
                     "${help_build}/doc/TarveloHelp.html")
    set_tests_properties(help_pages_hold_together PROPERTIES LABELS "tools;help" TIMEOUT 120)

    # Every link of the document (the table of contents, the references) leads to a place in it.
    add_test(NAME help_links_resolve
             COMMAND "${CMAKE_COMMAND}" -DHTML=${CMAKE_CURRENT_SOURCE_DIR}/docs/help/TarveloHelp.html
                     -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckHelpLinks.cmake")
    set_tests_properties(help_links_resolve PROPERTIES LABELS "tools")
endif()
