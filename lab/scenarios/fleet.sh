# about: (to come)
