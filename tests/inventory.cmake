# The unit inventory: its file, layout versions, recorder and reports; a
# second program writes to the same file at once.
add_executable(inventory_writer inventory_writer.cpp)
target_link_libraries(inventory_writer PRIVATE ravix_device)
ravix_add_test(tst_inventory SOURCES tst_inventory.cpp LIBS ravix_device)
add_dependencies(tst_inventory inventory_writer)
target_compile_definitions(tst_inventory PRIVATE
  INVENTORY_WRITER="$<TARGET_FILE:inventory_writer>")
ravix_add_test(tst_cli_inventory SOURCES tst_cli_inventory.cpp tst_cli_bench.h LIBS ravix_cli)
ravix_add_test(tst_window_inventory SOURCES tst_window_inventory.cpp
  LIBS ravix_window_test_support)
