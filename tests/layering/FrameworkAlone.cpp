// Linked with every object of the framework library and nothing else: the
// link fails when framework code refers to anything of the libraries above it.
int main() { return 0; }
