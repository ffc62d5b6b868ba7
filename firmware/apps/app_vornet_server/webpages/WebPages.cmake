# The web pages' files as C arrays: web_page_embed(FILE SYMBOL OUT) writes OUT with
# `SYMBOL[]` (the file's bytes) and `SYMBOL_LEN`, again whenever the file changes.
function(web_page_embed file symbol out)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR bytes "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${hex}")
    string(REGEX REPLACE "((0x..,){16})" "\\1\n    " array "${array}")
    file(GENERATE OUTPUT ${out} CONTENT "// Generated from ${file}.\n#include <cstdint>\nextern \"C\" {\nextern const unsigned char ${symbol}[] = {\n    ${array}\n};\nextern const int32_t ${symbol}_LEN = ${bytes};\n}\n")
endfunction()

set(web_pages_dir ${CMAKE_CURRENT_LIST_DIR})
set(web_pages_out ${CMAKE_CURRENT_BINARY_DIR}/webpages)
web_page_embed(${web_pages_dir}/index.html DEFAULT ${web_pages_out}/index_html.cpp)
web_page_embed(${web_pages_dir}/zellogo.gif ZELLOGO ${web_pages_out}/zellogo_gif.cpp)
web_page_embed(${web_pages_dir}/zeltagline.gif ZELTAGLINE ${web_pages_out}/zeltagline_gif.cpp)
web_page_embed(${web_pages_dir}/sample.htm SAMPLE ${web_pages_out}/sample_htm.cpp)
# The web files and their CGI functions, for the firmware image and the stack's test image.
add_library(vornet_web_pages OBJECT
    ${web_pages_dir}/WebFiles.cpp
    ${web_pages_dir}/WebCgi.cpp
    ${web_pages_dir}/HtmlText.cpp
    ${web_pages_out}/index_html.cpp
    ${web_pages_out}/zellogo_gif.cpp
    ${web_pages_out}/zeltagline_gif.cpp
    ${web_pages_out}/sample_htm.cpp
)
target_compile_options(vornet_web_pages PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_web_pages PUBLIC vornet_ossa)
