// Entry point of vorex.
int main() { return 1; }
