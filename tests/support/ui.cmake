# Test support for widget tests: answers modal message boxes. Included from
# tests/support/CMakeLists.txt and by the tests that need it, whichever comes first.
if(TARGET zr_test_support_ui)
    return()
endif()
add_library(zr_test_support_ui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/modal_answerer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modal_answerer.h
)
target_include_directories(zr_test_support_ui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zr_test_support_ui PUBLIC Qt6::Widgets)
