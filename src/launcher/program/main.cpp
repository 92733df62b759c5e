// The program the user starts.
#include "base/allocator.hpp"
#include "launcher/my_application.hpp"

// Chooses the allocator before the application object is made, then returns the run's status as
// the exit code.
int main(int argc, char** argv) {
  base::useProgramAllocator();
  MyApplication* application = my_application_new();
  const int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
