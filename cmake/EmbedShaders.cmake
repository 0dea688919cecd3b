# Writes OUTPUT: a C++ source defining trovix::shaderSources(), the GLSL files in SHADER_DIR
# by their names (file name without extension).
file(GLOB shader_files ${SHADER_DIR}/*.glsl)
list(SORT shader_files)
set(entries "")
foreach(shader ${shader_files})
  get_filename_component(name ${shader} NAME_WE)
  file(READ ${shader} source)
  string(APPEND entries "        {\"${name}\", R\"glsl(${source})glsl\"},\n")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from src/Render/Shaders at build time.\n#include \"Render/ShaderLibrary.h\"\n\nnamespace trovix {\n\nconst std::map<std::string, std::string>& shaderSources() {\n    static const std::map<std::string, std::string> sources{\n${entries}    };\n    return sources;\n}\n\n}  // namespace trovix\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
