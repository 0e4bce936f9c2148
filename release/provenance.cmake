# Writes a platform's build record as the field reads one: an in-toto
# Statement (v1) whose subjects are the platform's artefacts with their
# sha256, and whose SLSA Provenance (v1) predicate names what built them:
# the platform, maintainer and time taken, the source release's digest and
# the toolchain's Debian packages as package URLs. release/make writes it
# once the source release exists:
#   cmake -DINPUTS=<build-ROW/build.json> -DSUMS=<build-ROW/SHA256SUMS>
#         -DSOURCE_RELEASE=<sigusr1-VERSION.tar.gz> -DOUT=<file> -P provenance.cmake
# Its bytes are those of its inputs alone. release/rebuild.cmake reads it.
cmake_minimum_required(VERSION 3.25)
foreach(var INPUTS SUMS SOURCE_RELEASE OUT)
	if(NOT ${var})
		message(FATAL_ERROR "provenance.cmake: give -D${var}=...")
	endif()
endforeach()
set(build_type "https://sigusr1.invalid/release/platform/v1")
file(READ ${INPUTS} inputs)
set(parameters "{}")
foreach(field version platform maintainer epoch time)
	string(JSON value GET "${inputs}" ${field})
	string(REPLACE "\\" "\\\\" value "${value}")
	string(REPLACE "\"" "\\\"" value "${value}")
	string(REPLACE "\n" "\\n" value "${value}")
	string(REPLACE "\t" "\\t" value "${value}")
	string(JSON parameters SET "${parameters}" ${field} "\"${value}\"")
endforeach()
string(JSON toolchain GET "${inputs}" toolchain)
get_filename_component(source_name ${SOURCE_RELEASE} NAME)
file(SHA256 ${SOURCE_RELEASE} source_hash)
set(dependencies "[{\"uri\": \"${source_name}\", \"digest\": {\"sha256\": \"${source_hash}\"}}]")
string(REPLACE "\n" ";" toolchain "${toolchain}")
foreach(entry IN LISTS toolchain)
	string(REPLACE " " ";" entry "${entry}")
	list(GET entry 0 package)
	list(GET entry 1 package_version)
	list(GET entry 2 arch)
	string(REPLACE "%" "%25" encoded "${package_version}")
	string(REPLACE ":" "%3A" encoded "${encoded}")
	string(REPLACE "+" "%2B" encoded "${encoded}")
	string(JSON n LENGTH "${dependencies}")
	string(JSON dependencies SET "${dependencies}" ${n}
		"{\"uri\": \"pkg:deb/debian/${package}@${encoded}?arch=${arch}\", \"name\": \"${package}\"}")
endforeach()
set(subjects "[]")
# A sha256 and a bare name of the characters release/make's files have.
string(REPEAT "[0-9a-f]" 64 hex)
file(STRINGS ${SUMS} sums)
foreach(line IN LISTS sums)
	if(NOT line MATCHES "^(${hex})  ([A-Za-z0-9._+-]+)$")
		message(FATAL_ERROR "provenance.cmake: ${SUMS} holds a line of no form it writes: ${line}")
	endif()
	string(JSON n LENGTH "${subjects}")
	string(JSON subjects SET "${subjects}" ${n}
		"{\"name\": \"${CMAKE_MATCH_2}\", \"digest\": {\"sha256\": \"${CMAKE_MATCH_1}\"}}")
endforeach()
string(JSON statement SET "{}" _type "\"https://in-toto.io/Statement/v1\"")
string(JSON statement SET "${statement}" subject "${subjects}")
string(JSON statement SET "${statement}" predicateType "\"https://slsa.dev/provenance/v1\"")
string(JSON statement SET "${statement}" predicate "{\"buildDefinition\": {}, \"runDetails\": {}}")
string(JSON statement SET "${statement}" predicate buildDefinition buildType "\"${build_type}\"")
string(JSON statement SET "${statement}" predicate buildDefinition externalParameters "${parameters}")
string(JSON statement SET "${statement}" predicate buildDefinition resolvedDependencies "${dependencies}")
string(JSON statement SET "${statement}" predicate runDetails builder "{\"id\": \"https://sigusr1.invalid/release/make\"}")
file(WRITE ${OUT} "${statement}\n")
