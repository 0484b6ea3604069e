# A cross build: the libraries are the target's, but protoc and grpc_cpp_plugin must run here,
# so they are the host's own (Debian's, of the same versions as the cross-built libraries).
find_package(Protobuf CONFIG REQUIRED)
find_program(ORVIK_HOST_PROTOC protoc REQUIRED)
find_program(ORVIK_HOST_GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
if(NOT TARGET protobuf::protoc)
  add_executable(protobuf::protoc IMPORTED)
  set_target_properties(protobuf::protoc PROPERTIES IMPORTED_LOCATION ${ORVIK_HOST_PROTOC})
endif()
add_executable(gRPC::grpc_cpp_plugin IMPORTED)
set_target_properties(gRPC::grpc_cpp_plugin PROPERTIES IMPORTED_LOCATION ${ORVIK_HOST_GRPC_CPP_PLUGIN})
