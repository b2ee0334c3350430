# The Debian package that releases ship and the update checker downloads:
# "Tovrane-Capture-{version}-build{build}.deb" with the program, its desktop entry and its icon.
# `cpack` in the build folder makes it.
include(GNUInstallDirs)

install(TARGETS tovrane-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tovrane-capture.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tovrane-capture.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrane-capture)
set(CPACK_PACKAGE_VENDOR Tovrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "Tovrane-Capture-${PROJECT_VERSION}-build${TOVRANE_BUILD_NUMBER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Screenshot utility for X11 desktops")
set(CPACK_PACKAGE_DESCRIPTION
    "Captures an area, a window, a display or a tall scrolling page from the system tray, annotates it, recognises its text and barcodes and keeps the recent captures at hand.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tovrane <${TOVRANE_SUPPORT_ADDRESS}>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The build number is the package revision, so every build of one version installs over the last.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TOVRANE_BUILD_NUMBER})
# Libraries as the linker found them; data and helpers the program looks for at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, tesseract-ocr-eng, tesseract-ocr-kor, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
include(CPack)
