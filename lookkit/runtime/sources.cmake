# The runtime's sources; shared by the main build and the stand-alone fuzzer build of the
# records. Expects REPO_ROOT.
set(LK_RUNTIME_SOURCES
  ${REPO_ROOT}/lookkit/runtime/error_constants.cc
  ${REPO_ROOT}/lookkit/runtime/look_hub_encryptor.cc
  ${REPO_ROOT}/lookkit/runtime/object.cc
  ${REPO_ROOT}/lookkit/runtime/pinned_reference.cc
  ${REPO_ROOT}/lookkit/runtime/value_hash.cc
)
