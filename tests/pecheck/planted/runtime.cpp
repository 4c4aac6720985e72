// A program linked against the shared C++ runtime: it imports
// libstdc++-6.dll and libgcc_s_dw2-1.dll.
#include <stdexcept>
#include <string>

int main(int argc, char**) {
  try {
    if (argc > 5) throw std::runtime_error(std::string("many"));
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}
