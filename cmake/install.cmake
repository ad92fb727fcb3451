# What `cmake --install` puts under the prefix, and the Debian package made from it.
#
# The two companion libraries travel inside the executables, and the local recognition service
# lies in the libexec folder, off PATH. The program finds the service relative to its own
# folder, so a staging folder, /usr/local or /opt/lumoset all work without a rebuild.

set(LUMOSET_RELEASE_DATE 2026-12-13)

install(TARGETS lumoset lumoset-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS lumoset-recognition RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/lumoset)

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

# Debian keeps a package's licence as its copyright file.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumoset RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumoset)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Lumoset developers <lumoset@lumoset.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "text to speech, speech to text, picture to text and translation")
set(CPACK_PACKAGE_DESCRIPTION
    "Lumoset puts four conversions behind one small start window: Chinese or English text is\n\
read aloud, held-button speech becomes text, a picture's lines are recognised, and a passage is\n\
translated into one of nine languages. lumoset-cli offers the same four to scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://lumoset.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program reads at run time besides the libraries it links: the voices' data, the
# picture recognition's Chinese and English data, the English speech model and a Chinese font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "espeak-ng-data, tesseract-ocr-chi-sim, tesseract-ocr-eng, pocketsphinx-en-us, fonts-wqy-zenhei")
set(CPACK_STRIP_FILES ON)
# The companion libraries inside the executables link libraries of their own; the shlibs of
# those are added when the package is made.
set(LUMOSET_COMPANION_LIBRARIES ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libbass.so
                                ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libmsc.so)
configure_file(cmake/package_depends.cmake.in ${CMAKE_BINARY_DIR}/package_depends.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_depends.cmake)
include(CPack)
