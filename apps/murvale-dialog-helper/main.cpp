// Shows one file or folder dialog for the main program and prints the choice.
int main() { return 0; }
