# cmake -P script: install, then build the consumer against the prefix twice, with CMake and with a plain
# Makefile through pkg-config, and run both.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(consumer_build "${WORK_DIR}/consumer-build")

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: done\n${out}")
endfunction()

run_step("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# Nothing of the build tree may leak into the installed package.
file(GLOB_RECURSE installed_detail "${prefix}/include/sekvora/*/detail/*")
if(installed_detail)
  message(FATAL_ERROR "internal headers were installed: ${installed_detail}")
endif()
file(GLOB_RECURSE installed_cmake "${prefix}/*/cmake/sekvora/*.cmake")
foreach(f IN LISTS installed_cmake)
  file(READ "${f}" text)
  string(FIND "${text}" "${BUILD_DIR}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${f} refers to the build tree ${BUILD_DIR}")
  endif()
endforeach()

# Configures and builds an outside CMake project against the prefix.
function(build_outside_project what source build)
  set(configure "${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G "${GENERATOR}"
      "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
  if(BUILD_TYPE)
    list(APPEND configure "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
  endif()
  if(CONSUMER_FLAGS)
    list(APPEND configure "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
  endif()
  run_step("configure ${what}" ${configure})
  run_step("build ${what}" "${CMAKE_COMMAND}" --build "${build}")
endfunction()

build_outside_project("the consumer" "${CONSUMER_SOURCE}" "${consumer_build}")
run_step("run the consumer" "${consumer_build}/app")

# pkg-config: with a shared library in the prefix the plain link takes it; with the archive alone the link
# needs the archive's own dependencies, which only Libs.private and Requires.private give.
file(GLOB shared_library "${prefix}/lib*/libsekvora.so")
set(make_build "${WORK_DIR}/make-build")
file(COPY "${CONSUMER_SOURCE}/main.cpp" "${CONSUMER_SOURCE}/Makefile" DESTINATION "${make_build}")
file(GLOB pc_dir "${prefix}/lib*/pkgconfig")
set(make_vars "CXX=${CXX_COMPILER}" "CXXFLAGS=${CONSUMER_FLAGS}" "LDFLAGS=${CONSUMER_FLAGS}")
if(shared_library)
  get_filename_component(libdir "${shared_library}" DIRECTORY)
  list(POP_BACK make_vars)
  list(APPEND make_vars "LDFLAGS=${CONSUMER_FLAGS} -Wl,-rpath,${libdir}")
else()
  list(APPEND make_vars "PKG_CONFIG_LINK=--static")
endif()
run_step("build the consumer with make"
  "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${pc_dir}" make -C "${make_build}" ${make_vars})
run_step("run the consumer built with make" "${make_build}/app")
if(shared_library)
  execute_process(COMMAND readelf -d "${make_build}/app" OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "libsekvora\\.so\\.[0-9]+")
    message(FATAL_ERROR "the consumer built with make does not load the shared library:\n${dynamic}")
  endif()
endif()

# The examples of the README, built and run the way their comments describe.
set(examples "${WORK_DIR}/examples-build")
build_outside_project("the examples" "${EXAMPLES_SOURCE}" "${examples}")
function(expect_output what expected)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${examples}" RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  string(FIND "${out}" "${expected}" at)
  if(NOT result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "${what}: exit ${result}, expected \"${expected}\" in:\n${out}\n${err}")
  endif()
endfunction()
file(WRITE "${examples}/abc.txt" "abc")
# FIPS 180-2 and FIPS 202 digests of "abc"; RFC 7914, section 11, for PBKDF2-HMAC-SHA-256.
expect_output("hash_file" "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" "${examples}/hash_file" abc.txt)
expect_output("hash_file" "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532" "${examples}/hash_file" abc.txt)
expect_output("pbkdf2_key"
  "55AC046E56E3089FEC1691C22544B605F94185216DDE0465E68B9D57C20DACBC49CA9CCCF179B645991664B39D77EF317C71B845B1E30BD509112041D3A19783"
  "${examples}/pbkdf2_key" passwd salt 1 512)
set(key 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f)
set(other_key 100102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f)
run_step("aes_gcm_file encrypt" "${examples}/aes_gcm_file" encrypt ${key} "${examples}/abc.txt" "${examples}/abc.gcm")
run_step("aes_gcm_file decrypt" "${examples}/aes_gcm_file" decrypt ${key} "${examples}/abc.gcm" "${examples}/abc.out")
file(READ "${examples}/abc.out" decrypted)
file(SIZE "${examples}/abc.gcm" sealed_size)
if(NOT decrypted STREQUAL "abc" OR NOT sealed_size EQUAL 31)
  message(FATAL_ERROR "aes_gcm_file: \"${decrypted}\" back, ${sealed_size} bytes sealed (want abc, 12 + 3 + 16)")
endif()
execute_process(COMMAND "${examples}/aes_gcm_file" decrypt ${other_key} "${examples}/abc.gcm" "${examples}/wrong.out"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0 OR EXISTS "${examples}/wrong.out")
  message(FATAL_ERROR "aes_gcm_file accepted the wrong key")
endif()
file(WRITE "${examples}/folder/notes/a.txt" "first")
file(WRITE "${examples}/folder/b.txt" "second")
expect_output("pack_folder" "AES-256  folder/notes/a.txt"
  "${examples}/pack_folder" "${examples}/folder" "${examples}/folder.zip" "a password")
