# Cross build for one of Debian's architectures, named by SIGUSR1_ARCH, with
# Debian's GNU cross compiler, static against musl from musl-dev:ARCH or,
# where Debian has no musl for the target, against the cross compiler's glibc.
# One row a target: Debian's name, the GNU triplet, the processor, RPM's name,
# qemu-user's name, and the folder of the target's musl (or glibc).
set(rows
	"arm64    aarch64-linux-gnu       aarch64  aarch64  aarch64  aarch64-linux-musl"
	"armhf    arm-linux-gnueabihf     armv7l   armv7hl  arm      arm-linux-musleabihf"
	"armel    arm-linux-gnueabi       armv5tel armv5tel arm      arm-linux-musleabi"
	"i386     i686-linux-gnu          i686     i686     i386     i386-linux-musl"
	"ppc64el  powerpc64le-linux-gnu   ppc64le  ppc64le  ppc64le  powerpc64le-linux-musl"
	"s390x    s390x-linux-gnu         s390x    s390x    s390x    s390x-linux-musl"
	"mips64el mips64el-linux-gnuabi64 mips64   mips64el mips64el mips64el-linux-musl"
	"riscv64  riscv64-linux-gnu       riscv64  riscv64  riscv64  glibc")

# try_compile reads this file again, in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SIGUSR1_ARCH)
set(names "")
foreach(row IN LISTS rows)
	string(REGEX REPLACE " +" ";" row "${row}")
	list(GET row 0 name)
	list(APPEND names ${name})
	if(name STREQUAL "${SIGUSR1_ARCH}")
		list(GET row 1 triplet)
		list(GET row 2 SIGUSR1_PROCESSOR)
		list(GET row 3 SIGUSR1_RPM_ARCH)
		list(GET row 4 qemu)
		list(GET row 5 SIGUSR1_LIBC_DIR)
	endif()
endforeach()
if(NOT triplet)
	string(REPLACE ";" ", " names "${names}")
	message(FATAL_ERROR "SIGUSR1_ARCH is \"${SIGUSR1_ARCH}\"; this toolchain builds for one of ${names}")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SIGUSR1_PROCESSOR})
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_OBJCOPY ${triplet}-objcopy CACHE FILEPATH "")
set(CMAKE_STRIP ${triplet}-strip CACHE FILEPATH "")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${qemu}-static)
set(SIGUSR1_DEB_ARCH ${SIGUSR1_ARCH})
