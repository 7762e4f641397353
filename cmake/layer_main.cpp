// The entry of the programs that check a module's library links with the modules it may use alone.
int main() {}
