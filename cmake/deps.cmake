# Every third-party library comes from Debian's packages (scripts/packages.txt).
# Each becomes one imported target; the project's libraries link what they use.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS system)
find_package(utf8cpp REQUIRED)
# giflib ships no pkg-config file; CMake's own module finds it.
find_package(GIF REQUIRED)

pkg_check_modules(VK_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(VK_SDL2_IMAGE REQUIRED IMPORTED_TARGET SDL2_image)
pkg_check_modules(VK_SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
pkg_check_modules(VK_IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(VK_LUA REQUIRED IMPORTED_TARGET lua5.4-c++)
pkg_check_modules(VK_RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(VK_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(VK_CAIRO REQUIRED IMPORTED_TARGET cairo pangocairo pangoft2)
pkg_check_modules(VK_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig freetype2)
pkg_check_modules(VK_X11 REQUIRED IMPORTED_TARGET x11 xext xfixes xtst xrandr xi xkbcommon xcomposite)
pkg_check_modules(VK_GL REQUIRED IMPORTED_TARGET gl)
pkg_check_modules(VK_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
# Only the page host process links these (webview_host/); the program takes the version.
pkg_check_modules(VK_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(VK_WEBKIT_VERSION REQUIRED webkit2gtk-4.1)
# Image sizes from headers alone, before anything is decoded.
pkg_check_modules(VK_WEBP REQUIRED IMPORTED_TARGET libwebp)
