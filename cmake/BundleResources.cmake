# Files shipped inside each plug-in format's install, in its Resources folder:
#
#   VST3        Tarvelo.vst3/Contents/Resources   (the binary is in Contents/x86_64-linux)
#   LV2         Tarvelo.lv2/Resources             (beside the binary)
#   standalone  Resources                         (beside the program)
#
# platform/PluginFolders.h finds the same folders at run time from each format's binary.
#
# Run with -P, this file is the copy step itself: it replaces DEST with the files of SOURCE (hidden
# files left out), so a file removed from the source disappears from the bundle too.
if(CMAKE_SCRIPT_MODE_FILE)
    file(REMOVE_RECURSE "${DEST}")
    file(MAKE_DIRECTORY "${DEST}")
    if(IS_DIRECTORY "${SOURCE}")
        file(COPY "${SOURCE}/" DESTINATION "${DEST}" PATTERN ".*" EXCLUDE)
    endif()
    file(TOUCH "${STAMP}")
    return()
endif()

# tarvelo_ship_in_bundles(<folder name> <source folder>): copies <source folder> to
# <Resources>/<folder name> of every format after the format is built, and again whenever a file of
# the source changes.
# The formats that are built, and the Resources folder of each (a generator expression).
set(TARVELO_BUNDLE_FORMATS VST3 LV2 Standalone)
set(resources_of_VST3 "$<TARGET_FILE_DIR:Tarvelo_VST3>/../Resources")
set(resources_of_LV2 "$<TARGET_FILE_DIR:Tarvelo_LV2>/Resources")
set(resources_of_Standalone "$<TARGET_FILE_DIR:Tarvelo_Standalone>/Resources")

function(tarvelo_ship_in_bundles name source)
    file(GLOB_RECURSE shipped_files CONFIGURE_DEPENDS "${source}/*")

    foreach(format IN LISTS TARVELO_BUNDLE_FORMATS)
        if(NOT TARGET Tarvelo_${format})
            continue()
        endif()
        set(stamp "${CMAKE_CURRENT_BINARY_DIR}/bundle_${name}_${format}.stamp")
        add_custom_command(
            OUTPUT "${stamp}"
            COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${source}" "-DDEST=${resources_of_${format}}/${name}"
                    "-DSTAMP=${stamp}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
            DEPENDS ${shipped_files} "$<TARGET_FILE:Tarvelo_${format}>" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
            COMMENT "Shipping ${name} in the ${format} bundle"
            VERBATIM)
        add_custom_target(Tarvelo_${format}_${name} ALL DEPENDS "${stamp}")
    endforeach()
endfunction()

# The factory presets: the store reads <Resources>/factory.
if(NOT DEFINED TARVELO_FACTORY_PRESETS_DIR)
    set(TARVELO_FACTORY_PRESETS_DIR "${CMAKE_CURRENT_SOURCE_DIR}/resources/factory")
endif()
tarvelo_ship_in_bundles(factory "${TARVELO_FACTORY_PRESETS_DIR}")

# tarvelo_ship_file_in_bundles(<file> <target that makes it>): copies one file into <Resources> of
# every format after the format and the file are built.
function(tarvelo_ship_file_in_bundles file maker)
    get_filename_component(file_name "${file}" NAME)

    foreach(format IN LISTS TARVELO_BUNDLE_FORMATS)
        if(NOT TARGET Tarvelo_${format})
            continue()
        endif()
        set(stamp "${CMAKE_CURRENT_BINARY_DIR}/bundle_${file_name}_${format}.stamp")
        add_custom_command(
            OUTPUT "${stamp}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${resources_of_${format}}"
            COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${file}" "${resources_of_${format}}/${file_name}"
            COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
            DEPENDS "${file}" ${maker} "$<TARGET_FILE:Tarvelo_${format}>"
            COMMENT "Shipping ${file_name} in the ${format} bundle"
            VERBATIM)
        add_custom_target(Tarvelo_${format}_${file_name} ALL DEPENDS "${stamp}")
    endforeach()
endfunction()
