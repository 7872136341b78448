"""What is made from a program or a report."""
