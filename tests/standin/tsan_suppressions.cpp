// gRPC, protobuf and abseil come uninstrumented from the system, so their
// internal hand-offs between threads look like races to ThreadSanitizer.
// Ignoring what those libraries do keeps the reports to code built here.
// Without ThreadSanitizer nothing calls this.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libgrpc.so\n"
           "called_from_lib:libgrpc++.so\n"
           "called_from_lib:libgpr.so\n"
           "called_from_lib:libprotobuf.so\n"
           "called_from_lib:libupb.so\n"
           "called_from_lib:libaddress_sorting.so\n"
           "called_from_lib:libcares.so\n"
           "called_from_lib:libre2.so\n"
           "called_from_lib:libabsl_base.so\n"
           "called_from_lib:libabsl_cord.so\n"
           "called_from_lib:libabsl_graphcycles_internal.so\n"
           "called_from_lib:libabsl_hashtablez_sampler.so\n"
           "called_from_lib:libabsl_raw_hash_set.so\n"
           "called_from_lib:libabsl_spinlock_wait.so\n"
           "called_from_lib:libabsl_status.so\n"
           "called_from_lib:libabsl_strings.so\n"
           "called_from_lib:libabsl_synchronization.so\n"
           "called_from_lib:libabsl_time.so\n"
           "called_from_lib:libabsl_time_zone.so\n";
}
