#!/usr/bin/env python3
"""Generates resources/sample-contacts.plist: a sample contacts list for the companion tool.

The list holds a few hundred fax contacts, people and companies, with names in several scripts.
Its records use the keys that the fax accessors read ("firstName", "lastName", "organization",
"personFlags", "defaultNameOrdering", "phone", "primaryPhone", "jobTitle", "title", "suffix") and
cover their cases: both name orderings, companies with and without an organization, work and home
fax labels among other labels, numbers found only through "primaryPhone", and records that give no
fax number at all. The output is the same on every run (fixed seed, no network).

With --count N it writes a book of N records instead (three people for every company), for
measuring large books. Names drawn from the short lists alone would repeat far more often than in
a real book of that size, so in such a book half the names and company names are new ones,
invented by joining pieces of the region's own names.

Usage: gen_sample_contacts.py [--count N] [OUTPUT]
       (default OUTPUT: resources/sample-contacts.plist beside tools/)
"""

import argparse
import os
import plistlib
import random

WORK_FAX = "_$!<WorkFAX>!$_"
HOME_FAX = "_$!<HomeFAX>!$_"
MOBILE = "_$!<Mobile>!$_"
WORK = "_$!<Work>!$_"
HOME = "_$!<Home>!$_"
MAIN = "_$!<Main>!$_"

COMPANY_FLAG = 1
FIRST_FIRST = 32
LAST_FIRST = 16

# Per region: calling code, given names, family names, company names, job titles, whether names
# are written family name first, and how local numbers are grouped.
REGIONS = [
    {
        "code": "+33", "groups": (1, 2, 2, 2, 2), "last_first": False,
        "first": ["Amélie", "Benoît", "Céline", "Clémence", "Étienne", "François", "Hélène", "Jérôme",
                  "Léa", "Noël", "Océane", "Rémi", "Thérèse", "Zoë"],
        "last": ["Lefèvre", "Gauthier", "Béranger", "Dupré", "Lemaître", "Moreau", "Chevalier",
                 "Fournier", "Mercier", "Duchêne"],
        "companies": ["Éditions Plumevent d'Orsaque", "Café & Crème Brulvaux SARL", "Librairie Œuvres de Quervel",
                      "Atelier Lumivère", "Cabinet Médical Saint-Éloran"],
        "jobs": ["Directrice commerciale", "Comptable", "Responsable des achats", "Secrétariat"],
    },
    {
        "code": "+49", "groups": (3, 4, 4), "last_first": False,
        "first": ["Jürgen", "Jörg", "Günther", "Käthe", "Björn", "Ümit", "Sören", "Grete", "Lukas", "Heike"],
        "last": ["Müller", "Schröder", "Weiß", "Groß", "Köhler", "Bäcker", "Fuß", "Schäfer", "Krämer"],
        "companies": ["Bäckerei Größelmann GmbH", "Mürtel & Söhne KG", "Straßenbau Quellwitz AG", "Kanzlei Weißbrandt"],
        "jobs": ["Geschäftsführer", "Buchhaltung", "Einkauf", "Vertrieb"],
    },
    {
        "code": "+34", "groups": (3, 3, 3), "last_first": False,
        "first": ["José", "María", "Begoña", "Iñaki", "Ramón", "Lucía", "Inés", "Óscar", "Sofía"],
        "last": ["Núñez", "Peña", "Ibáñez", "Muñoz", "García", "Fernández", "Gómez", "Martínez"],
        "companies": ["Construcciones Peñavar S.L.", "Clínica Dental Muñoval", "Imprenta Castañuela"],
        "jobs": ["Gerente", "Administración", "Jefe de compras"],
    },
    {
        "code": "+48", "groups": (2, 3, 2, 2), "last_first": False,
        "first": ["Łukasz", "Małgorzata", "Wojciech", "Zofia", "Paweł", "Agnieszka", "Jędrzej"],
        "last": ["Wiśniewski", "Wójcik", "Kowalczyk", "Dąbrowska", "Łuczak", "Żółkiewski"],
        "companies": ["Przedsiębiorstwo Żurawnik sp. z o.o.", "Biuro Rachunkowe Łąkowiec"],
        "jobs": ["Kierownik biura", "Księgowa"],
    },
    {
        "code": "+420", "groups": (3, 3, 3), "last_first": False,
        "first": ["Jiří", "Petr", "Šárka", "Zdeněk", "Tomáš", "Kateřina", "Růžena"],
        "last": ["Dvořák", "Černý", "Novotný", "Procházka", "Kučera", "Růžička"],
        "companies": ["Strojírny Dvořanov a.s.", "Účetní kancelář Šťastnice"],
        "jobs": ["Ředitel", "Účetní"],
    },
    {
        "code": "+46", "groups": (2, 3, 2, 2), "last_first": False,
        "first": ["Åsa", "Björn", "Märta", "Örjan", "Ingrid", "Sven", "Linnéa"],
        "last": ["Åkesson", "Öberg", "Lindström", "Sjöberg", "Näslund", "Ångström"],
        "companies": ["Åkerbruk Vindmåla AB", "Sjöfart & Hamn Kvarnö AB"],
        "jobs": ["Inköpschef", "Ekonomi"],
    },
    {
        "code": "+90", "groups": (3, 3, 2, 2), "last_first": False,
        "first": ["Çağla", "Gökhan", "Şule", "İlker", "Özge", "Ömer", "Ayşe"],
        "last": ["Yılmaz", "Öztürk", "Çelik", "Şahin", "Doğan", "Güneş"],
        "companies": ["Güneşkaya Tekstil A.Ş.", "Özbelen İnşaat Ltd. Şti."],
        "jobs": ["Satın alma müdürü", "Muhasebe"],
    },
    {
        "code": "+84", "groups": (2, 4, 4), "last_first": True,
        "first": ["Thị Hương", "Văn Đức", "Minh Châu", "Quốc Bảo", "Ngọc Ánh"],
        "last": ["Nguyễn", "Trần", "Lê", "Phạm", "Huỳnh", "Đặng"],
        "companies": ["Công ty TNHH Thương mại Đông Vạn", "Xưởng In Ánh Sương Mây"],
        "jobs": ["Giám đốc", "Kế toán"],
    },
    {
        "code": "+81", "groups": (2, 4, 4), "last_first": True,
        "first": ["太郎", "花子", "健一", "美咲", "翔太", "陽菜", "大輔", "さくら", "ゆうき"],
        "last": ["山田", "佐藤", "鈴木", "高橋", "田中", "渡辺", "伊藤", "中村", "小林"],
        "companies": ["株式会社空木製作所", "有限会社ほたる野印刷", "霧島台ファクス株式会社", "合同会社あおぞら丘商事"],
        "jobs": ["営業部長", "総務課", "経理部", "代表取締役"],
    },
    {
        "code": "+86", "groups": (2, 4, 4), "last_first": True,
        "first": ["伟", "芳", "秀英", "明", "静", "志强", "丽娟", "建国"],
        "last": ["王", "李", "张", "刘", "陈", "杨", "黄", "欧阳"],
        "companies": ["云溪岭贸易有限公司", "青岚桥印务有限公司", "松石湾科技有限公司"],
        "jobs": ["总经理", "财务部", "采购经理"],
    },
    {
        "code": "+886", "groups": (1, 4, 4), "last_first": True,
        "first": ["志明", "淑芬", "家豪", "怡君"],
        "last": ["陳", "林", "黃", "張"],
        "companies": ["雲杉谷精密工業股份有限公司", "霞嶼電子有限公司"],
        "jobs": ["業務經理", "會計"],
    },
    {
        "code": "+82", "groups": (2, 4, 4), "last_first": True,
        "first": ["민준", "서연", "지훈", "수빈", "현우"],
        "last": ["김", "이", "박", "최", "정"],
        "companies": ["주식회사 솔바람상사", "누리내인쇄 유한회사"],
        "jobs": ["영업부장", "총무팀"],
    },
    {
        "code": "+7", "groups": (3, 3, 2, 2), "last_first": False,
        "first": ["Александр", "Екатерина", "Дмитрий", "Наталья", "Сергей", "Ольга", "Юрий", "Татьяна"],
        "last": ["Иванов", "Смирнова", "Кузнецов", "Попова", "Соколов", "Лебедева", "Ёлкин"],
        "companies": ["ООО «Тихий Вербник»", "АО «Ольхогорье-Сервис»", "ИП Соколов"],
        "jobs": ["Генеральный директор", "Бухгалтерия", "Отдел снабжения"],
    },
    {
        "code": "+380", "groups": (2, 3, 2, 2), "last_first": False,
        "first": ["Олександр", "Ірина", "Богдан", "Оксана", "Андрій", "Їжак"],
        "last": ["Шевченко", "Коваленко", "Бондаренко", "Ткаченко", "Мельник"],
        "companies": ["ТОВ «Вербоград-Друк»", "ПП «Світлоярка»"],
        "jobs": ["Директор", "Бухгалтер"],
    },
    {
        "code": "+30", "groups": (3, 3, 4), "last_first": False,
        "first": ["Γιώργος", "Μαρία", "Δημήτρης", "Ελένη", "Νίκος", "Κατερίνα", "Σωκράτης"],
        "last": ["Παπαδόπουλος", "Παπαδοπούλου", "Οικονόμου", "Γεωργίου", "Αλεξίου", "Βλάχος"],
        "companies": ["Τυπογραφεία Ανεμόλοφου Α.Ε.", "Ναυτιλιακή Κρυστάλλιας Ε.Π.Ε."],
        "jobs": ["Διευθυντής πωλήσεων", "Λογιστήριο"],
    },
    {
        "code": "+971", "groups": (1, 3, 4), "last_first": False,
        "first": ["محمد", "فاطمة", "أحمد", "مريم", "خالد", "نورة", "يوسف"],
        "last": ["الهاشمي", "المنصوري", "الكعبي", "الشامسي", "النعيمي"],
        "companies": ["شركة واحة السنديان للتجارة", "مؤسسة تل الياسمين للطباعة", "مكتب نخلة الفجر للمحاسبة"],
        "jobs": ["مدير المبيعات", "قسم المحاسبة"],
    },
    {
        "code": "+972", "groups": (1, 3, 4), "last_first": False,
        "first": ["דוד", "שרה", "יוסף", "רחל", "אבי"],
        "last": ["כהן", "לוי", "מזרחי", "פרץ"],
        "companies": ["דפוס גבעת הרקפות בע\"מ", "משרד רואי חשבון כהן"],
        "jobs": ["מנהל רכש", "הנהלת חשבונות"],
    },
    {
        "code": "+91", "groups": (2, 4, 4), "last_first": False,
        "first": ["राहुल", "प्रिया", "अमित", "सुनीता", "Arjun", "Kavya"],
        "last": ["शर्मा", "वर्मा", "Patel", "Iyer", "गुप्ता"],
        "companies": ["नीलवन मुद्रण प्राइवेट लिमिटेड", "Kesarivel Textiles Pvt. Ltd."],
        "jobs": ["प्रबंधक", "Accounts"],
    },
    {
        "code": "+66", "groups": (1, 3, 4), "last_first": False,
        "first": ["สมชาย", "สุดา", "ประเสริฐ", "มาลี"],
        "last": ["ใจดี", "สุขสวัสดิ์", "ทองคำ"],
        "companies": ["บริษัท ทุ่งดาวการพิมพ์ จำกัด"],
        "jobs": ["ผู้จัดการ"],
    },
    {
        "code": "+1", "groups": (3, 3, 4), "last_first": False,
        "first": ["John", "Mary", "Robert", "Linda", "Michael", "Zoë", "Renée", "José", "Chloé", "Seán"],
        "last": ["Smith", "Johnson", "O'Brien", "García", "Nguyen", "Brontë", "D'Angelo", "Müller-Lee"],
        "companies": ["Quillmere Fax & Courier, Inc.", "Fernhollow Medical Group", "Ashgrove & Pell Legal LLP",
                      "Tidewick Traders", "Café Olé Brambleton Imports"],
        "jobs": ["Office Manager", "Billing", "Purchasing", "Front Desk"],
    },
]

TITLES = ["Dr.", "Prof.", "Mr.", "Ms.", "Mme", "Herr", "Frau", "Sr.", "Sra.", "博士", "Д-р", "Κος"]
SUFFIXES = ["Jr.", "Sr.", "III", "PhD", "MD", "Esq."]
PERSON_COUNT = 240
COMPANY_COUNT = 80


def local_number(rng, groups):
    """A phone number in the region's grouping, digits only in each group."""
    return " ".join("".join(str(rng.randrange(10)) for _ in range(size)) for size in groups)


def number(rng, region):
    """An international phone number of the region, like "+33 1 42 68 53 00"."""
    return region["code"] + " " + local_number(rng, region["groups"])


def other_pairs(rng, region):
    """Zero to two label/number pairs of non-fax labels."""
    pairs = []
    for label in rng.sample([MOBILE, WORK, HOME, MAIN], rng.randrange(3)):
        pairs += [label, number(rng, region)]
    return pairs


def person(rng, index):
    """One person record; its fax comes from a home-fax pair, "primaryPhone", or not at all."""
    region = REGIONS[index % len(REGIONS)]
    record = {"firstName": rng.choice(region["first"]), "lastName": rng.choice(region["last"])}
    # Name ordering: the record's own (16 last first, 32 first first) or the book's default.
    style = rng.randrange(4)
    flags = 0
    if style == 0:
        flags = LAST_FIRST if region["last_first"] else FIRST_FIRST
    elif style == 1:
        record["defaultNameOrdering"] = 0 if region["last_first"] else FIRST_FIRST
    elif style == 2:
        flags = LAST_FIRST if region["last_first"] else FIRST_FIRST
        record["defaultNameOrdering"] = FIRST_FIRST if region["last_first"] else 0
    if flags or rng.randrange(2):
        record["personFlags"] = flags
    if rng.randrange(3) == 0:
        record["organization"] = rng.choice(region["companies"])
    if rng.randrange(2) == 0:
        record["jobTitle"] = rng.choice(region["jobs"])
    if rng.randrange(5) == 0:
        record["title"] = rng.choice(TITLES)
    if rng.randrange(9) == 0:
        record["suffix"] = rng.choice(SUFFIXES)
    if index % 37 == 5:
        del record["firstName"]  # a record with only a family name
    elif index % 41 == 7:
        del record["lastName"]  # a record with only a given name

    pairs = other_pairs(rng, region)
    kind = index % 10
    if kind < 6:  # a home fax among other numbers, sometimes a work fax in front of it
        if rng.randrange(3) == 0:
            pairs = [WORK_FAX, number(rng, region)] + pairs
        pairs += [HOME_FAX, number(rng, region)]
    elif kind < 8:  # only a work fax: a person then falls back on "primaryPhone"
        pairs += [WORK_FAX, number(rng, region)]
        record["primaryPhone"] = number(rng, region)
    elif kind == 8:  # no fax label at all, but a primary phone
        record["primaryPhone"] = number(rng, region)
    else:  # nothing to fax to
        pass
    if pairs or kind != 9:
        record["phone"] = pairs
    return record


def company(rng, index):
    """One company record; its fax comes from a work-fax pair, "primaryPhone", or not at all."""
    region = REGIONS[(index * 7) % len(REGIONS)]
    record = {"personFlags": COMPANY_FLAG | rng.choice([0, 0, FIRST_FIRST, LAST_FIRST])}
    if index % 16 == 3:
        # A company without an organization name is shown by its contact person's name.
        record["firstName"] = rng.choice(region["first"])
        record["lastName"] = rng.choice(region["last"])
    else:
        record["organization"] = rng.choice(region["companies"])
    if rng.randrange(3) == 0:
        record["jobTitle"] = rng.choice(region["jobs"])

    pairs = other_pairs(rng, region)
    kind = index % 8
    if kind < 5:  # a work fax, sometimes after a home fax that a company does not use
        if rng.randrange(3) == 0:
            pairs = [HOME_FAX, number(rng, region)] + pairs
        pairs += [WORK_FAX, number(rng, region)]
    elif kind < 7:  # no work fax: "primaryPhone" is the number
        record["primaryPhone"] = number(rng, region)
    else:  # a primary phone but no phone list: nothing to fax to
        record["primaryPhone"] = number(rng, region)
        return record
    record["phone"] = pairs
    return record


def name_pieces(names):
    """The names cut into pieces of two characters, each piece once, in a fixed order."""
    pieces = {name[i : i + 2] for name in names for i in range(0, len(name), 2)}
    return sorted(piece for piece in pieces if piece.strip())


def invented_name(rng, pieces):
    """A name of two or three pieces, its first letter upper case where the script has cases."""
    name = "".join(rng.choice(pieces) for _ in range(rng.choice((2, 2, 3)))).strip()
    return name[:1].upper() + name[1:]


def vary(rng, record, index, is_company):
    """Gives about half of a large book's records invented names in place of the listed ones."""
    region = REGIONS[(index * 7) % len(REGIONS)] if is_company else REGIONS[index % len(REGIONS)]
    if rng.randrange(2):
        return
    if "firstName" in record:
        record["firstName"] = invented_name(rng, name_pieces(region["first"]))
    if "lastName" in record:
        record["lastName"] = invented_name(rng, name_pieces(region["last"]))
    if "organization" in record:
        # An invented name with the legal form (the last word) of one of the region's companies.
        form = rng.choice(region["companies"]).split()[-1]
        record["organization"] = invented_name(rng, name_pieces(region["last"])) + " " + form


def contacts(count=None):
    """The whole sample list, people and companies interleaved; with count, a large book of that
    many records with varied names."""
    rng = random.Random(20261222)
    people, companies = PERSON_COUNT, COMPANY_COUNT
    if count is not None:
        companies = count // 4
        people = count - companies
    records = [person(rng, i) for i in range(people)] + [company(rng, i) for i in range(companies)]
    if count is not None:
        names = random.Random(count)
        for position, record in enumerate(records):
            is_company = position >= people
            vary(names, record, position - people if is_company else position, is_company)
    rng.shuffle(records)
    return {"contacts": records}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, help="write a large book of this many records")
    parser.add_argument("output", nargs="?", default=os.path.join(here, "..", "resources", "sample-contacts.plist"))
    args = parser.parse_args()
    if args.count is not None and args.count < 1:
        parser.error("--count must be at least 1")
    with open(args.output, "wb") as out:
        plistlib.dump(contacts(args.count), out, fmt=plistlib.FMT_XML)


if __name__ == "__main__":
    main()
