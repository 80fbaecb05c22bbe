# The model's sources and the rule that generates its records from records.def; shared by
# the main build and the stand-alone fuzzer build. Expects REPO_ROOT.

# lk_generate_records(<out dir>): generates records.h/.cc under <out dir>/lookkit/model and
# sets LK_MODEL_SOURCES to the model's sources, the generated one included.
function(lk_generate_records gen_dir)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(header ${gen_dir}/lookkit/model/records.h)
  set(source ${gen_dir}/lookkit/model/records.cc)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen_dir}/lookkit/model
    COMMAND Python3::Interpreter ${REPO_ROOT}/lookkit/codegen/recordgen.py
            ${REPO_ROOT}/lookkit/model/records.def ${header} ${source}
    DEPENDS ${REPO_ROOT}/lookkit/codegen/recordgen.py ${REPO_ROOT}/lookkit/model/records.def
    COMMENT "Generating lookkit records"
    VERBATIM)
  set(LK_MODEL_SOURCES
    ${source}
    ${REPO_ROOT}/lookkit/model/effect.cc
    ${REPO_ROOT}/lookkit/model/effect_category_model.cc
    ${REPO_ROOT}/lookkit/model/effect_channel_model.cc
    ${REPO_ROOT}/lookkit/model/json/lenient_reader.cc
    ${REPO_ROOT}/lookkit/model/model_info.cc
    ${REPO_ROOT}/lookkit/model/net/envelope_checks.cc
    ${REPO_ROOT}/lookkit/model/net/fetch_favorite_list_response.cc
    ${REPO_ROOT}/lookkit/model/net/fetch_hot_effect_response.cc
    ${REPO_ROOT}/lookkit/model/platform_effect.cc
    ${REPO_ROOT}/lookkit/model/resource_downloaded_bean.cc
    ${REPO_ROOT}/lookkit/model/tag_info.cc
    ${REPO_ROOT}/lookkit/model/url_model.cc
    ${REPO_ROOT}/lookkit/model/url_model_with_prefix.cc
    PARENT_SCOPE)
endfunction()
