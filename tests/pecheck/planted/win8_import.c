/* A program importing GetSystemTimePreciseAsFileTime (Windows 8), which the
   headers declare without a guard: only the corrections file dates it. */
#include <windows.h>

int main(void) {
  FILETIME t;
  GetSystemTimePreciseAsFileTime(&t);
  return (int)(t.dwLowDateTime & 1);
}
