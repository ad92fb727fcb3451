# What `cmake --install` puts under the prefix, and the Debian package made from it.
#
# The two companion libraries travel inside the executables, and the local recognition service
# and the program's modules lie in the libexec folder, off PATH. The program finds them relative
# to its own folder, so a staging folder, /usr/local or /opt/lumoset all work without a rebuild.

set(LUMOSET_RELEASE_DATE 2026-12-13)

# lumoset_install_strip(FILE [ALWAYS]): strips the installed FILE (relative to the prefix) as
# Debian strips a program or shared library: no symbols beyond those loading needs, no compiler
# notes. Only for an install with --strip (the package's), unless ALWAYS.
function(lumoset_install_strip file)
  set(strip "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
    --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
    COMMAND_ERROR_IS_FATAL ANY)")
  if(NOT "${ARGN}" STREQUAL "ALWAYS")
    set(strip "if(CMAKE_INSTALL_DO_STRIP)\n  ${strip}\nendif()")
  endif()
  install(CODE "${strip}")
endfunction()

install(TARGETS lumoset lumoset-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Beside the service, the helper that tries each neural model in a process of its own.
install(TARGETS lumoset-recognition lumoset-model-check
        RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/lumoset)
# The program's modules, opened on first use, lie beside the service, where the programs look.
get_property(LUMOSET_MODULES GLOBAL PROPERTY LUMOSET_MODULES)
install(TARGETS ${LUMOSET_MODULES} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/lumoset)
foreach(program lumoset lumoset-cli)
  lumoset_install_strip(${CMAKE_INSTALL_BINDIR}/${program})
endforeach()
foreach(file lumoset-recognition lumoset-model-check ${LUMOSET_MODULES})
  if(NOT file MATCHES "^lumoset-(recognition|model-check)$")
    set(file ${file}.so)
  endif()
  lumoset_install_strip(${CMAKE_INSTALL_LIBEXECDIR}/lumoset/${file})
endforeach()
# The neural speech runtime, when the build has it, lies beside the service, where the speech
# library looks for it; its licence goes with it.
if(LUMOSET_SPEECH_RUNTIME)
  install(FILES ${LUMOSET_SPEECH_RUNTIME_FILES} DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/lumoset)
  # They come with their symbol tables; installed, they keep only what loading them needs.
  foreach(file ${LUMOSET_SPEECH_RUNTIME_FILES})
    get_filename_component(name ${file} NAME)
    lumoset_install_strip(${CMAKE_INSTALL_LIBEXECDIR}/lumoset/${name} ALWAYS)
  endforeach()
  install(FILES /usr/share/common-licenses/Apache-2.0 DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumoset
          RENAME sherpa-onnx.LICENSE)
endif()

# The PP-OCRv4 models, when the build has them, lie in ppocr/ beside the service.
if(LUMOSET_OCR_MODELS)
  install(FILES ${LUMOSET_OCR_MODEL_FILES} DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/lumoset/ppocr)
  install(FILES /usr/share/common-licenses/Apache-2.0 DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumoset
          RENAME PaddleOCR.LICENSE)
endif()

install(FILES data/${LUMOSET_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(data/${LUMOSET_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/data/${LUMOSET_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${LUMOSET_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES data/${LUMOSET_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${LUMOSET_ICON_SIZES})
  install(FILES ${LUMOSET_ICON_FOLDER}/${size}/${LUMOSET_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The licence in the form Debian keeps it, and the release history.
install(FILES data/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumoset)
# The catalogue of models the program fetches; a build folder keeps a copy beside the programs.
install(FILES data/models.json DESTINATION ${CMAKE_INSTALL_DATADIR}/lumoset)
configure_file(data/models.json ${CMAKE_BINARY_DIR}/models.json COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS data/changelog)
execute_process(COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/data/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/data/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/data/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumoset)

# The manual pages, compressed as Debian keeps them.
foreach(page lumoset.1 lumoset-cli.1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS data/${page})
  execute_process(COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/data/${page}
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/data/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/data/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumoset)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Lumoset developers <lumoset@lumoset.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "text to speech, speech to text, picture to text and translation")
set(CPACK_PACKAGE_DESCRIPTION
    "Lumoset puts four conversions behind one small start window: Chinese\n\
or English text is read aloud, held-button speech becomes text, a\n\
picture's lines are recognised, and a passage is translated into one of\n\
nine languages. lumoset-cli offers the same four to scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://lumoset.org/)
# What the program reads at run time besides the libraries it links: the window-system plugins,
# the voices' data, the picture recognition's Chinese and English data, the English speech model
# and a Chinese font: WenQuanYi Zen Hei, unless the system already has Noto CJK or WenQuanYi Micro
# Hei (the windows name no font; any of them shows their Chinese).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, espeak-ng-data, tesseract-ocr-chi-sim, tesseract-ocr-eng, pocketsphinx-en-us,\
 fonts-wqy-zenhei | fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_STRIP_FILES ON)
# The shared libraries the package needs are read off its programs and modules by dpkg-shlibdeps
# when the package is made, together with those of the companion libraries the programs carry
# inside them, which CPack's own reading (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) can't see.
set(LUMOSET_LINKED_FILES ${CMAKE_BINARY_DIR}/lumoset ${CMAKE_BINARY_DIR}/lumoset-cli
    ${CMAKE_BINARY_DIR}/lumoset-recognition ${CMAKE_BINARY_DIR}/lumoset-model-check
    ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libbass.so
    ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libmsc.so)
foreach(module ${LUMOSET_MODULES})
  list(APPEND LUMOSET_LINKED_FILES ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${module}.so)
endforeach()
configure_file(cmake/package_depends.cmake.in ${CMAKE_BINARY_DIR}/package_depends.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_depends.cmake)
include(CPack)
