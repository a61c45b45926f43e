# Debian packages of what `cmake --install` installs, one per component,
# made by `cpack -G DEB` in a build folder (scripts/build-packages.sh):
#   linkconvert       the four programs and their manual pages (component programs)
#   liblinkcore1      the shared library (runtime)
#   liblinkcore-dev   the C header, the static library, the CMake package and
#                     pkg-config's file (dev)
#   python3-linkcore  the Python module (python)
# Each depends on the Debian packages of the libraries its files load, as
# dpkg-shlibdeps finds them (libc6, libstdc++6, libtiff6, liblcms2-2, ...).
if(WIN32)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME linkconvert)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "linkconvert maintainers <maintainers@linkconvert.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)

set(CPACK_COMPONENTS_ALL dev)
set(LINK_DEB_VERSION "${PROJECT_VERSION}")

if(NOT LINK_LIBRARY_ONLY)
  list(APPEND CPACK_COMPONENTS_ALL programs)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME linkconvert)
  set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
      "colour conversion of TIFF images through ICC device links\nlinkconvert converts files, folders and hot folders; linkapply and cmyklink\nconvert one image each for scripts; linkinfo shows and checks a link.")
endif()

set(CPACK_DEBIAN_DEV_PACKAGE_NAME liblinkcore-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "device-link colour conversion library (development files)\nThe C header linkcore/linkcore.h, the static library, the CMake package\n(find_package(linkcore)) and pkg-config's file (linkcore).")

if(TARGET linkcore_shared)
  list(APPEND CPACK_COMPONENTS_ALL runtime)
  set(LINK_RUNTIME_PACKAGE liblinkcore${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${LINK_RUNTIME_PACKAGE})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
      "device-link colour conversion library\nPixels converted through ICC device links with exact integer arithmetic,\nthrough a C interface; the engine of linkconvert.")
  # Its shlibs file, which packages built against it take their dependency
  # from, and ldconfig run when it is installed or removed.
  set(LINK_DEB_CONTROL ${CMAKE_BINARY_DIR}/debian-runtime)
  file(WRITE ${LINK_DEB_CONTROL}/shlibs
       "liblinkcore ${PROJECT_VERSION_MAJOR} ${LINK_RUNTIME_PACKAGE} (>= ${LINK_DEB_VERSION})\n")
  file(WRITE ${LINK_DEB_CONTROL}/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${LINK_DEB_CONTROL}/shlibs;${LINK_DEB_CONTROL}/triggers")
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${LINK_RUNTIME_PACKAGE} (= ${LINK_DEB_VERSION})")
endif()

# The static library holds the link builder, which a caller links with
# Little CMS.
if(TARGET linkprofiles)
  if(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS)
    string(APPEND CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ", liblcms2-dev")
  else()
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS liblcms2-dev)
  endif()
endif()

if(TARGET linkcore_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-linkcore)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The module is built for one version of the interpreter.
  math(EXPR LINK_PYTHON_NEXT_MINOR "${LINK_PYTHON_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${LINK_PYTHON_VERSION_MAJOR}.${LINK_PYTHON_VERSION_MINOR}), python3 (<< ${LINK_PYTHON_VERSION_MAJOR}.${LINK_PYTHON_NEXT_MINOR}), python3-numpy")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
      "device-link colour conversion of numpy arrays\nThe Python module linkcore: numpy arrays of 8- or 16-bit samples converted\nthrough ICC device links on every core, exactly as linkconvert converts.")
endif()

include(CPack)
