# Installation (GNU directories) and the Debian package built by CPack:
#   cmake --install <build> [--prefix /usr/local]
#   (cd <build> && cpack -G DEB)
include(GNUInstallDirs)

set(CV_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# Debian installs manual pages and the changelog compressed, reproducibly (-n: no name or time stamp).
set(CV_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(CV_COMPRESSED_DOCS)
foreach(source IN ITEMS docs/man/cvupgrade.8 docs/man/cvemu.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${CV_MAN_DIR}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CV_MAN_DIR}
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/${source} > ${output}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND CV_COMPRESSED_DOCS ${output})
endforeach()
add_custom_target(cv_compressed_docs ALL DEPENDS ${CV_COMPRESSED_DOCS})

install(TARGETS cvupgrade RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(TARGETS cvemu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CV_MAN_DIR}/cvupgrade.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${CV_MAN_DIR}/cvemu.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CV_PACKAGING_DIR}/completion/cvupgrade ${CV_PACKAGING_DIR}/completion/cvemu
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES README.md docs/usage.md docs/discovery-and-policy.md docs/emulator.md docs/protocol.md docs/ansible.md
              docs/result.md docs/result.schema.json ${CV_PACKAGING_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CV_MAN_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME cvupgrade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QZ Systems")
set(CPACK_PACKAGE_CONTACT "QZ Systems Corvanel tools <cvupgrade@qzsystems.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for Corvanel enclosure controllers")
set(CPACK_PACKAGE_DESCRIPTION
    "cvupgrade updates the firmware of the two redundant Corvanel controllers\n"
    "of an enclosure over HTTPS: it discovers the controllers, checks the image\n"
    "and the version policy, uploads the image and follows both controllers\n"
    "while they are flashed and rebooted. Controllers are authenticated by\n"
    "their certificate chain, by pinned public keys, or both.\n"
    "\n"
    "The package also holds cvemu, an emulated controller for rehearsals.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://qzsystems.example/cvupgrade")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
