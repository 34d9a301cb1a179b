/* Alter User datatypes (Drop, Create)... */
/* Type DBO.POINT differs but is not rebuilt: columns use it: PLACES.LOCATION */
