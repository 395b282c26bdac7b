# Where the product installs, and the names of its packages: read by the install rules of every
# part and by the package settings (packaging/CMakeLists.txt).

# The product is installed as a Debian package under /usr. The capture tool carries file
# capabilities, and the loader then ignores $ORIGIN, so it finds its library by an absolute path
# made from this prefix: the package is built for the prefix the build was configured with.
# A build tree configured before the product had install rules still holds CMake's own default,
# /usr/local, which is taken for the same.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT
   OR (NOT DEFINED CACHE{ZENTRIVO_INSTALL_LAYOUT} AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local"))
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
set(ZENTRIVO_INSTALL_LAYOUT 1 CACHE INTERNAL "The install layout has been applied")
include(GNUInstallDirs)

# The library, the desktop program, the tool and the uninstaller live side by side here: the
# program loads the library from its own directory.
set(ZENTRIVO_PRIVATE_DIR lib/zentrivo)
set(ZENTRIVO_PRIVATE_DIR_FULL ${CMAKE_INSTALL_PREFIX}/${ZENTRIVO_PRIVATE_DIR})

# The group whose members may use the adapters through the capture helper, and the directory
# (made at boot by systemd-tmpfiles and by the post-install step) in which they take turns.
set(ZENTRIVO_CAPTURE_GROUP zentrivo)
set(ZENTRIVO_TURN_DIR /run/zentrivo)

# Debian package names. The product's name also goes into the uninstaller's command line.
set(ZENTRIVO_PACKAGE zentrivo)
set(PLCSIM_PACKAGE zentrivo-plcsim)
if(NOT ZENTRIVO_PACKAGE MATCHES "^[a-z0-9][a-z0-9.+-]+$")
  message(FATAL_ERROR "'${ZENTRIVO_PACKAGE}' is not a Debian package name")
endif()

# Install components: the product, and the simulator (a test tool, packaged on its own).
set(ZENTRIVO_COMPONENT product)
set(PLCSIM_COMPONENT simulator)
