/* A program that does nothing: the planted faults of its link flags are
   what the check sees. */
int main(void) { return 0; }
